#include "core/code_page_437.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace console {
namespace {

// UTF-8 text to code page 437 and back, wherever in the text the umlauts stand.
TEST(CodePage437, ConvertsTextBothWays) {
    struct Case {
        std::string utf8;
        std::string cp437;
    } cases[] = {
        {"\xc3\x84rger", "\x8erger"},  // "Ärger": the first character
        {"Stra\xc3\x9f"
         "e",
         "Stra\xe1"
         "e"},                           // "Straße": inside
        {"M\xc3\xbcller", "M\x81ller"},  // "Müller"
        {"Gr\xc3\xb6\xc3\x9f"
         "e",
         "Gr\x94\xe1"
         "e"},                                         // two in a row
        {"\xc3\xa4\xc3\xb6\xc3\xbc", "\x84\x94\x81"},  // nothing else
        {"Zeile \xe2\x96\x91", "Zeile \xb0"},          // a block glyph at the end
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_to_cp437(c.utf8), c.cp437) << c.utf8;
        EXPECT_EQ(cp437_to_utf8(c.cp437), c.utf8) << c.utf8;
    }
    // A character the code page lacks becomes '?', wherever it stands.
    EXPECT_EQ(utf8_to_cp437("\xe2\x82\xac"
                            "5"),
              "?5");
    EXPECT_EQ(utf8_to_cp437("5\xe2\x82\xac"), "5?");
    // Broken UTF-8 is no character: each of its bytes becomes '?', and what follows is read
    // as it stands (a cut character, an overlong form, a surrogate, a lone continuation).
    for (const auto& [broken, cp437] :
         {std::pair{"\xc3", "?"}, std::pair{"a\xc3z", "a?z"}, std::pair{"\xc0\xaf", "??"},
          std::pair{"\xed\xa0\x80z", "???z"}, std::pair{"\x84\xc3\xa4", "?\x84"}}) {
        EXPECT_EQ(utf8_to_cp437(broken), cp437) << testing::PrintToString(broken);
    }
}

}  // namespace
}  // namespace console
