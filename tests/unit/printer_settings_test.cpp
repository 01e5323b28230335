/*
 * Checks how printer settings turn into a port's target and grid offset, and which source wins
 * when several name the same port. Text goes through parse_printer_settings, raw bytes through
 * read_printer_settings_file, which settles the encoding first; both give either settings or an
 * error with its line. spool_target and cups_target then take a target apart, and cups_command
 * builds the lp command from it. The lookup tests load real files from the temporary folder and
 * ask for paths and offsets. They share the process environment, so each clears the LPTn variables
 * it depends on before it starts.
 */
#include "core/printer_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/posix/cups_command.h"
#include "platform/printer_ports.h"
#include "platform/windows/spool_target.h"

namespace console {
namespace {

// A # starts a comment only at the beginning of a line; inside LPT2's value it is kept. Blanks
// around names and values are dropped, with the CR of a Windows line end, and a tab separates the
// two offsets as well as a blank does.
TEST(PrinterSettings, ReadsTargetsOffsetsAndComments) {
    const auto parsed = parse_printer_settings(
        "# the office printer\n"
        "\n"
        "LPT1 = cups:Office Laser\n"
        "  LPT1.offset =  12.5\t8  \r\n"
        "LPT2=|lp -d raw -o raw # not a comment\n");
    // Asserted, because std::get on the other alternative would throw.
    ASSERT_TRUE(std::holds_alternative<PrinterSettings>(parsed));
    const PrinterSettings& s = std::get<PrinterSettings>(parsed);
    // The array counts from 0, so LPT1 is ports[0].
    EXPECT_EQ(s.ports[0].target, "cups:Office Laser");
    ASSERT_TRUE(s.ports[0].offset);
    EXPECT_EQ(s.ports[0].offset->left_mm, 12.5);
    EXPECT_EQ(s.ports[0].offset->top_mm, 8);
    EXPECT_EQ(s.ports[1].target, "|lp -d raw -o raw # not a comment");
    // A port that no line mentions has no target at all, which is different from an empty one.
    EXPECT_FALSE(s.ports[2].target);
}

TEST(PrinterSettings, EveryBadLineIsReportedWithItsNumber) {
    struct Case {
        const char* text;
        int line;
        const char* what;
    } cases[] = {
        {"LPT1 /dev/lp0", 1, "expected NAME = VALUE"},
        {"# ok\nLPT4 = /dev/lp3", 2, "unknown setting 'LPT4'"},
        {"LPT 1 = x", 1, "unknown setting"},
        {"LPT1 = spool:", 1, "names no queue"},
        {"LPT1 = Spool-Raw:   ", 1, "names no queue"},
        {"LPT1 = CUPS:", 1, "names no queue"},
        {"LPT1 = \"\"", 1, "has no value"},
        {"LPT1.margin = 1 2", 1, "unknown setting"},
        {"LPT1 =", 1, "has no value"},
        {"LPT1.offset = 12.5", 1, "two numbers"},
        {"LPT1.offset = 12,5 8", 1, "two numbers"},
        {"LPT1.offset = 1 2 3", 1, "two numbers"},
        {"LPT1.offset = -1 8", 1, "between 0 and 100"},
        {"LPT1.offset = 125 8", 1, "between 0 and 100"},
        {"LPT1 = a\n\nLPT1 = b", 3, "set twice"},
        {"LPT1 = cups-raw:", 1, "names no queue"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_printer_settings(c.text);
        ASSERT_TRUE(std::holds_alternative<SettingsError>(parsed)) << c.text;
        const SettingsError& e = std::get<SettingsError>(parsed);
        EXPECT_EQ(e.line, c.line) << c.text;
        // Looks for a part of the message only, so the wording around it may change.
        EXPECT_NE(e.what.find(c.what), std::string::npos) << c.text << ": " << e.what;
    }
}

// Names in any case and values in double quotes, as Windows users write them.
TEST(PrinterSettings, NamesAndValuesAsWindowsUsersWriteThem) {
    // The cases without an offset line expect 12.7, the default top margin. The queue name Büro is
    // written as UTF-8 bytes and must come through unchanged.
    struct Case {
        const char* text;
        const char* target;  // port 1's
        double top_mm;       // port 1's offset
    } cases[] = {
        {"lpt1 = C:\\form.prn\nlpt1.OFFSET = 1 2", "C:\\form.prn", 2},
        {"Lpt1 = \"C:\\Mein Ordner\\form.prn\"", "C:\\Mein Ordner\\form.prn", 12.7},
        {"LPT1 = SPOOL:B\xC3\xBCro", "SPOOL:B\xC3\xBCro", 12.7},
        // Quotes only around the whole value are taken away.
        {"LPT1 = |lp -d \"Mein Drucker\"", "|lp -d \"Mein Drucker\"", 12.7},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_printer_settings(c.text);
        // The message is built only on failure, when the result does hold a SettingsError, so this
        // std::get does not throw.
        ASSERT_TRUE(std::holds_alternative<PrinterSettings>(parsed))
            << c.text << ": " << std::get<SettingsError>(parsed).what;
        const PrinterSettings& s = std::get<PrinterSettings>(parsed);
        EXPECT_EQ(s.ports[0].target, c.target) << c.text;
        // port_offset takes a list of settings, here a list of one, and counts ports from 1,
        // unlike the array above.
        EXPECT_EQ(port_offset(std::span(&s, 1), 1).top_mm, c.top_mm) << c.text;
    }
}

// The spooler's kinds in any case, the queue without the blanks around it.
TEST(PrinterSettings, SpoolerKindsInAnyCase) {
    // Plain "spool" is a target without a queue, but "spool:" with nothing after the colon is no
    // target at all, as the loop further down shows.
    struct Case {
        const char* target;
        std::optional<std::string> queue;  // none: not a valid spooler target
        bool raw;
    } cases[] = {
        {"spool", std::nullopt, false},
        {"Spool:B\xC3\xBCro", "B\xC3\xBCro", false},
        {"spool: B\xC3\xBCro ", "B\xC3\xBCro", false},
        {"SPOOL-RAW:Etiketten", "Etiketten", true},
    };
    for (const Case& c : cases) {
        const std::optional<SpoolTarget> spool = spool_target(c.target);
        ASSERT_TRUE(spool) << c.target;
        EXPECT_EQ(spool->queue, c.queue) << c.target;
        EXPECT_EQ(spool->raw, c.raw) << c.target;
        // Each target with a queue must also be known as a queue kind; only plain "spool", which
        // has none, is let off.
        EXPECT_TRUE(names_queue_kind(c.target) || !c.queue) << c.target;
    }
    // The kind has to stand at the very start and be the whole word: a path with "spool:" inside
    // it and the word "spooler" are both refused.
    for (const char* target : {"spool:", "spool:  ", "spool-raw:", "C:\\spool:x", "spooler"}) {
        EXPECT_FALSE(spool_target(target)) << target;
    }
    // Goes by the kind alone, so it says yes to "Spool:" although spool_target refuses it for its
    // empty queue.
    EXPECT_TRUE(names_queue_kind("Spool:"));
    EXPECT_FALSE(names_queue_kind("C:\\form.prn"));
    EXPECT_EQ(cups_target("CUPS:Office")->queue, "Office");
}

// Writes the byte order mark and then two bytes a unit: ü (U+00FC) becomes FC 00 little-endian and
// 00 FC big-endian. Units are not checked, which lets the tests build text with lone surrogates.
std::string utf16(std::u16string_view text, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        // The braces make a string of exactly two chars, so a zero byte is kept and does not end
        // it.
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Stands in for the ANSI code page 1252 in the letters the cases use.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        // Where char is signed, 0xFC is negative and would pass the test below as ASCII.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Two bytes are enough for values up to 0xFF. For ü, 0xFC: the top two bits give 0xC0
            // | 3 = C3, the low six 0x80 | 0x3C = BC.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Every encoding Windows editors and shells save in ends at the same setting.
TEST(PrinterSettingsFile, EveryEditorsEncodingGivesTheSameSetting) {
    const std::string expected = "C:\\B\xC3\xBCro\\form.prn";  // C:\Büro\form.prn
    // A null decoder means there is no legacy code page to fall back on. The two mixed files pass
    // only if each line's encoding is settled by itself: running the decoder over a line that is
    // already UTF-8 would turn C3 BC into C3 83 C2 BC, two letters in place of ü. The big-endian
    // case has a surrogate pair in its comment, which must be read as one character.
    struct Case {
        const char* name;
        std::string bytes;
        LegacyTextDecoder legacy;
    } cases[] = {
        {"UTF-8", "# B\xC3\xBCro\nLPT1 = C:\\B\xC3\xBCro\\form.prn\n", nullptr},
        {"UTF-8 with a mark, CR LF", "\xEF\xBB\xBFLPT1 = C:\\B\xC3\xBCro\\form.prn\r\n", nullptr},
        {"UTF-16 little-endian", utf16(u"LPT1 = C:\\B\u00FCro\\form.prn\r\n", false), nullptr},
        {"UTF-16 big-endian", utf16(u"# \U0001F5A8\nLPT1 = C:\\B\u00FCro\\form.prn", true),
         nullptr},
        {"ANSI code page", "# B\xFCro\r\nLPT1 = C:\\B\xFCro\\form.prn\r\n", latin1_to_utf8},
        {"ANSI without a final line end", "LPT1 = C:\\B\xFCro\\form.prn", latin1_to_utf8},
        // Notepad's UTF-8, then a comment PowerShell 5's Add-Content or cmd's echo >> added.
        {"UTF-8 with an ANSI line added",
         "LPT1 = C:\\B\xC3\xBCro\\form.prn\r\n# f\xFCr das B\xFCro\r\n", latin1_to_utf8},
        {"ANSI with a UTF-8 line added", "# B\xFCro\r\nLPT1 = C:\\B\xC3\xBCro\\form.prn\r\n",
         latin1_to_utf8},
    };
    for (const Case& c : cases) {
        const auto parsed = read_printer_settings_file(c.bytes, c.legacy);
        ASSERT_TRUE(std::holds_alternative<PrinterSettings>(parsed))
            << c.name << ": " << std::get<SettingsError>(parsed).what;
        EXPECT_EQ(std::get<PrinterSettings>(parsed).ports[0].target, expected) << c.name;
    }
}

TEST(PrinterSettingsFile, TextInNoEncodingItKnowsIsRefusedOnItsLine) {
    struct Case {
        const char* name;
        std::string bytes;
        LegacyTextDecoder legacy;
        int line;
        const char* what;
    } cases[] = {
        {"ANSI without a decoder", "# ok\nLPT1 = C:\\B\xFCro\n", nullptr, 2, "not UTF-8"},
        {"a UTF-8 mark, then ANSI", "\xEF\xBB\xBF\nLPT1 = B\xFCro\n", latin1_to_utf8, 2,
         "not UTF-8"},
        {"overlong UTF-8", "LPT1 = \xC0\xAF\n", nullptr, 1, "not UTF-8"},
        {"a UTF-8 surrogate", "\n\nLPT1 = \xED\xA0\x80\n", nullptr, 3, "not UTF-8"},
        {"cut UTF-8", "LPT1 = x\xC3", nullptr, 1, "not UTF-8"},
        {"cut UTF-16", utf16(u"# a\nLPT1 = x", false) + "x", nullptr, 2, "inside a UTF-16"},
        {"a lone low surrogate", utf16(u"LPT1 = \xDC00", true), nullptr, 1, "not valid UTF-16"},
        {"a lone high surrogate", utf16(u"\nLPT1 = \xD800x", false), nullptr, 2,
         "not valid UTF-16"},
        // cmd's echo writes the OEM code page (850): its ü is a byte 1252 has no letter for.
        {"the OEM code page", "# ok\r\nLPT1 = C:\\B\x81ro\\form.prn\r\n", latin1_to_utf8, 2,
         "cmd's echo writes the OEM code page: save the file with Notepad"},
        {"UTF-16 without its mark", utf16(u"LPT1 = x\r\n", false).substr(2), latin1_to_utf8, 1,
         "UTF-16 text without a byte order mark"},
        {"UTF-16 without its mark, big-endian", utf16(u"# a\nLPT1 = x", true).substr(2), nullptr, 1,
         "NUL bytes"},
    };
    for (const Case& c : cases) {
        const auto parsed = read_printer_settings_file(c.bytes, c.legacy);
        ASSERT_TRUE(std::holds_alternative<SettingsError>(parsed)) << c.name;
        const SettingsError& e = std::get<SettingsError>(parsed);
        // The line must be right for UTF-16 too, where each line end is two bytes.
        EXPECT_EQ(e.line, c.line) << c.name;
        EXPECT_NE(e.what.find(c.what), std::string::npos) << c.name << ": " << e.what;
    }
}

// The range's ends and the small margins near them are good offsets.
TEST(PrinterSettings, OffsetsAcrossTheWholeRangeAreTaken) {
    // A number may start with its decimal point or with a plus sign, and both 0 and 100 belong to
    // the range.
    struct Case {
        const char* value;
        double left, top;
    } cases[] = {
        {"0 0", 0, 0},           {"0.5 0.25", 0.5, 0.25}, {".9 1", 0.9, 1},
        {"100 99.9", 100, 99.9}, {"+3 100", 3, 100},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_printer_settings(std::string("LPT1.offset = ") + c.value);
        ASSERT_TRUE(std::holds_alternative<PrinterSettings>(parsed)) << c.value;
        const auto& offset = std::get<PrinterSettings>(parsed).ports[0].offset;
        ASSERT_TRUE(offset) << c.value;
        // Compared exactly, without a tolerance: the text "0.9" has to give the same double as the
        // literal 0.9.
        EXPECT_EQ(offset->left_mm, c.left) << c.value;
        EXPECT_EQ(offset->top_mm, c.top) << c.value;
    }
}

TEST(PrinterSettings, CupsKindsBecomeLpCommandsOnTheGrid) {
    // The kind with no queue is a valid target whose queue is left open; a device path is no CUPS
    // target at all.
    EXPECT_EQ(cups_target("cups-raw:raw")->raw, true);
    EXPECT_EQ(cups_target("cups")->queue, std::nullopt);
    EXPECT_EQ(cups_target("/dev/lp0"), std::nullopt);
    // The quote in the name ends the quoted part, is written escaped, and opens a new one, so the
    // shell passes It's on as one word. A raw queue gets no page options, and the offset given has
    // no effect on the command.
    EXPECT_EQ(cups_command(*cups_target("cups-raw:It's"), kDefaultGridOffset),
              "exec lp -d 'It'\\''s' -o raw");
    // 12.7 mm is 36 points, 25.4 mm 72: the margins put the first cell at the offset.
    EXPECT_EQ(cups_command(*cups_target("cups:Q"), GridOffset{25.4, 12.7}),
              "exec lp -d 'Q' -o document-format=text/plain -o cpi=10 -o lpi=6 -o page-left=72 "
              "-o page-top=36 -o page-right=0 -o page-bottom=0");
}

// LPTn in the environment, then the user's file, then the machine's, then the devices, and
// for port 1 at last the CUPS default printer.
TEST(PrinterPortLookup, EnvironmentThenUserThenMachineThenDevicesThenCups) {
    // LPT2 is in both files, LPT3 only in the machine's, and LPT1 has an offset in both but no
    // target. That lets each step of the order be seen on a port of its own.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("printer-settings-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "dev");
    const std::string user = (dir / "user.conf").string();
    const std::string machine = (dir / "machine.conf").string();
    const std::string root = dir.string() + "/";
    // The stream is a temporary, so the file is closed and complete on disk before it is loaded.
    std::ofstream(user) << "LPT2 = /srv/user-2\nLPT1.offset = 5 6\n";
    std::ofstream(machine) << "LPT2 = /srv/machine-2\nLPT3 = /srv/machine-3\n"
                              "LPT1.offset = 9 9\nLPT3.offset = 1 2\n";
    PrinterSettingsFiles settings;
    for (const char* variable : {"LPT1", "LPT2", "LPT3"}) unsetenv(variable);
    ASSERT_EQ(load_printer_settings(settings, user, machine), std::nullopt);
    EXPECT_EQ(printer_port_path(settings, 2, root), "/srv/user-2");
    EXPECT_EQ(printer_port_path(settings, 3, root), "/srv/machine-3");
    // No file names a target for port 1 and there is no device under this root yet, so only the
    // CUPS default is left.
    EXPECT_EQ(printer_port_path(settings, 1, root), "cups");
    // Offsets follow the same order as targets: the user's 5 wins over the machine's 9.
    EXPECT_EQ(printer_port_offset(settings, 1).left_mm, 5);
    EXPECT_EQ(printer_port_offset(settings, 3).top_mm, 2);
    // The user's file gives port 2 a target but no offset; the two are looked up separately, so
    // the offset is the default.
    EXPECT_EQ(printer_port_offset(settings, 2).left_mm, kDefaultGridOffset.left_mm);
    std::ofstream(dir / "dev" / "lp0") << "";
    // Same settings as before: the new device alone is enough to push CUPS out.
    EXPECT_EQ(printer_port_path(settings, 1, root), root + "dev/lp0");
    setenv("LPT2", "/srv/environment-2", 1);
    EXPECT_EQ(printer_port_path(settings, 2, root), "/srv/environment-2");
    unsetenv("LPT2");
    // The kinds that set the form on the grid themselves do so at the port's offset; for the
    // others the printer places the text.
    for (const auto& [target, on_grid] :
         {std::pair{"cups", true}, std::pair{"cups:Office", true},
          std::pair{"cups-raw:Office", false}, std::pair{"/srv/form.prn", false},
          std::pair{"|lp", false}}) {
        // Only the target is replaced by the variable. The offset still comes from the user's
        // file, which is why 5 and 6 are expected below.
        setenv("LPT1", target, 1);
        const std::optional<GridOffset> offset = printer_port_grid_offset(settings, 1);
        EXPECT_EQ(offset.has_value(), on_grid) << target;
        if (offset) {
            EXPECT_EQ(offset->left_mm, 5) << target;
            EXPECT_EQ(offset->top_mm, 6) << target;
        }
    }
    unsetenv("LPT1");
    // A bad line names its file and line.
    std::ofstream(machine) << "LPT1 = ok\nbad\n";
    EXPECT_EQ(load_printer_settings(settings, user, machine),
              machine + ":2: expected NAME = VALUE");
    // A missing file is no error and counts as an empty one.
    ASSERT_EQ(load_printer_settings(settings, user, (dir / "missing.conf").string()), std::nullopt);
    // The machine's LPT3 from the first load is gone, so a new load replaces the old settings and
    // does not add to them. Port 3 gets no CUPS fallback either; that is for port 1.
    EXPECT_EQ(printer_port_path(settings, 3, root), std::nullopt);
    // A settings folder that is a file holds no settings file: nothing is set, no error.
    EXPECT_EQ(
        load_printer_settings(settings, user + "/printers.conf", (dir / "missing.conf").string()),
        std::nullopt);
    // Files of a byte or two, as an editor leaves an emptied file, are read like any other.
    for (const char* small : {"\n", "\r\n", " ", "#"}) {
        std::ofstream(user, std::ios::binary | std::ios::trunc) << small;
        EXPECT_EQ(load_printer_settings(settings, user, (dir / "missing.conf").string()),
                  std::nullopt)
            << testing::PrintToString(small);
    }
    // A file that is there but cannot be read is no empty file: it is reported.
    std::filesystem::create_directories(dir / "folder.conf");
    // No line number here, as no line could be read. The machine's file still has its bad second
    // line, so this also shows that the user's file is the one reported.
    EXPECT_EQ(load_printer_settings(settings, (dir / "folder.conf").string(), machine),
              (dir / "folder.conf").string() + ": Is a directory");
    std::filesystem::remove_all(dir);
}

// A program started with standard input closed opens its settings file as descriptor 0:
// that is a file like any other.
TEST(PrinterPortLookup, SettingsFileOpenedAsDescriptorZeroIsRead) {
    const std::string user = (std::filesystem::temp_directory_path() /
                              ("printer-settings-fd0-" + std::to_string(getpid()) + ".conf"))
                                 .string();
    std::ofstream(user) << "LPT3 = /srv/read-through-descriptor-0\n";
    unsetenv("LPT3");
    PrinterSettingsFiles settings;
    // Keeps a copy of standard input to put back later.
    const int saved_input = dup(0);
    ASSERT_GE(saved_input, 0);
    // A new file gets the lowest free descriptor, so the next one opened is 0. Code that took 0
    // for a failed open would lose the file.
    close(0);
    const std::optional<std::string> error =
        load_printer_settings(settings, user, "/nonexistent/printers.conf");
    // Put back before anything is checked, so a failed expectation cannot leave the tests after
    // this one without standard input.
    dup2(saved_input, 0);
    close(saved_input);
    std::filesystem::remove(user);
    EXPECT_EQ(error, std::nullopt);
    // The root does not exist and so has no devices: the path can only have come from the file.
    EXPECT_EQ(printer_port_path(settings, 3, "/nonexistent/"), "/srv/read-through-descriptor-0");
}

}  // namespace
}  // namespace console
