// Fills in a pre-printed bank transfer form: the start screen, twelve entries, the form.
#include <array>
#include <cstdio>

#include "console.h"

using namespace console;

namespace {

Variable<Text> continue_reply;
Variable<Text> recipient_surname;
Variable<Text> recipient_first_name;
Variable<Text> recipient_address;
Variable<DoubleNumber> account_number;
Variable<Text> bank_name;
Variable<DoubleNumber> bank_code;
Variable<Text> purpose_line_1;
Variable<Text> purpose_line_2;
Variable<Text> purpose_line_3;
Variable<DoubleNumber> amount;
Variable<Text> sender;
Variable<Text> date_text;

// Rows 1 to 20 of the start screen; the question follows on row 21.
constexpr std::array<const char*, 20> kStartScreen = {
    "Nachfolgend können Sie einen Überweisungsauftrag ausfüllen.",
    "",
    "",
    "Bitte zuerst Ihren Überweisungsvordruck in den Drucker einlegen, ",
    "",
    "so daß der Drucker in der linken oberen Ecke des Formulars den",
    "",
    "ersten Buchstaben drucken kann.",
    "",
    "",
    "",
    "Dieses Programm ist urheberrechtlich geschützt.",
    "",
    "",
    "Weitere Informationen können Sie sich auf der",
    "",
    "Diskette ansehen.",
    "",
    "",
    "",
};

struct Entry {
    const char* prompt;
    InputTarget target;
};

const std::array<Entry, 12> kEntries = {{
    {"NACHNAME", recipient_surname},
    {"VORNAME", recipient_first_name},
    {"EMPFÄNGERADRESSE", recipient_address},
    {"KONTONUMMER", account_number},
    {"BEI WELCHER BANK", bank_name},
    {"BANKLEITZAHL", bank_code},
    {"VERWENDUNGSZWECK ZEILE 1", purpose_line_1},
    {"VERWENDUNGSZWECK ZEILE 2", purpose_line_2},
    {"VERWENDUNGSZWECK ZEILE 3", purpose_line_3},
    {"BETRAG", amount},
    {"ABSENDER", sender},
    {"DATUM", date_text},
}};

// The form's field templates: a backslash, blanks and a backslash are a text field,
// number signs with an optional point a number field.
const char* const kNamesAndBankCode = "\\                  \\,\\             \\       ########";
const char* const kAddress = "\\                                        \\";
const char* const kAccountAndBank = "##########      \\                           \\";
const char* const kPurpose = "\\                                       \\";
const char* const kPurposeAndAmount = "\\                                  \\  ########.##";
const char* const kSender = "\\                                                             \\";
const char* const kDate = "\\            \\";

struct FormLine {
    int column;  // 0: an empty line
    const char* field_template;
    std::initializer_list<FormattedValue> values;
};

void write_line(const char* utf8) {
    print_text(Text::from_utf8(utf8));
    end_line();
}

// The form's eighteen lines: the one layout that the form and the alignment page share.
// Built at the time of printing, since a number is taken by its value.
void print_form() {
    const FormLine form[] = {
        {0, nullptr, {}},
        {0, nullptr, {}},
        {0, nullptr, {}},
        {0, nullptr, {}},
        {0, nullptr, {}},
        {8, kNamesAndBankCode, {recipient_surname, recipient_first_name, bank_code}},
        {8, kAddress, {recipient_address}},
        {0, nullptr, {}},
        {8, kAccountAndBank, {account_number, bank_name}},
        {0, nullptr, {}},
        {8, kPurpose, {purpose_line_1}},
        {8, kPurposeAndAmount, {purpose_line_2, amount}},
        {8, kPurpose, {purpose_line_3}},
        {0, nullptr, {}},
        {8, kSender, {sender}},
        {0, nullptr, {}},
        {0, nullptr, {}},
        {23, kDate, {date_text}},
    };
    for (const FormLine& line : form) {
        if (line.column == 0) {
            end_line(printer());
        } else {
            tab_to_column(printer(), line.column);
            print_formatted(printer(), Text::from_utf8(line.field_template), line.values);
        }
    }
}

// The alignment page: every field filled to its last cell, a mark at the first
// character's cell, and the offset in use on the form's first line, which is empty.
void print_test_page() {
    const Text filled(std::string(70, 'X'));
    for (Variable<Text>* text :
         {&recipient_surname, &recipient_first_name, &recipient_address, &bank_name,
          &purpose_line_1, &purpose_line_2, &purpose_line_3, &sender, &date_text}) {
        *text = filled;
    }
    account_number = DoubleNumber(9999999999);
    bank_code = DoubleNumber(99999999);
    amount = DoubleNumber(99999999);
    write_output_line("Die Testseite geht an den Drucker.");
    print_text(printer(), "██ TESTSEITE  "_text);
    print_text(printer(), printer_offset_line());
    print_form();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view option = read_command_line(
        argc, argv,
        "Fills in a pre-printed bank transfer form (Ueberweisungsauftrag)\non printer port 1.",
        {"--test-page", "--printer"},
        "  --test-page  print the alignment page through printer port 1 and end\n"
        "  --printer    show where printer port 1 goes and end (by default\n"
        "               {default printer})\n");
    if (option == "--printer") {
        write_output_line(printer_port_target());
        return 0;
    }
    if (option == "--test-page") {
        // Printing alone needs no terminal: it can be started from a script or a launcher.
        start_printing();
        print_test_page();
        end_program();
    }
    start_program();
    clear_screen();
    for (const char* row : kStartScreen) write_line(row);
    input_values("Weiter?  Dann bitte   RETURN   drücken"_text, false, false, {continue_reply});

    clear_screen();
    write_line("EINGABE DER EMPFÄNGERANGABEN");
    end_line();
    for (const Entry& entry : kEntries) {
        input_values(Text::from_utf8(entry.prompt), false, false, {entry.target});
        if (&entry != &kEntries.back()) end_line();
    }
    print_form();
    end_program();
}
