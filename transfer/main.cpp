// Fills in a pre-printed bank transfer form: the start screen, twelve entries, the form.
#include <array>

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

}  // namespace

int main() {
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
    end_program();
}
