#include "keys/key_decoder.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/code_page_437.h"
#include "core/key_codes.h"

namespace console {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kMaxSequenceLength = 32;

// xterm's modifier parameter: 1 none, 2 Shift, 5 Ctrl. Shift alone keeps the key as it is,
// the way the PC keyboard's cursor block does.
enum class Modifier { none, ctrl, other };
Modifier modifier_of(int parameter) {
    if (parameter <= 2) return Modifier::none;
    if (parameter == 5) return Modifier::ctrl;
    return Modifier::other;
}

// Keys by their final letter (CSI or SS3): code without and with Ctrl.
struct LetterKey {
    char final;
    int plain;
    int ctrl;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', key_code::up, kRefusedKey},    // Up; Ctrl-Up has no code
    {'B', key_code::down, kRefusedKey},  // Down
    {'C', key_code::right, key_code::ctrl_right},
    {'D', key_code::left, key_code::ctrl_left},
    {'H', key_code::home, key_code::ctrl_home},
    {'F', key_code::end, key_code::ctrl_end},
};

// Keys by the number before '~' (and rxvt's Ctrl and Shift forms with '^' and '$').
struct TildeKey {
    int number;
    int plain;
    int ctrl;
};
constexpr TildeKey kTildeKeys[] = {
    {1, key_code::home, key_code::ctrl_home},  // tmux, Linux console
    {7, key_code::home, key_code::ctrl_home},  // rxvt
    {4, key_code::end, key_code::ctrl_end},    // tmux, Linux console
    {8, key_code::end, key_code::ctrl_end},    // rxvt
    {2, key_code::insert, kRefusedKey},       {3, key_code::del, kRefusedKey},
    {6, kRefusedKey, key_code::ctrl_pgdn},  // PgDn is refused, Ctrl-PgDn is code 1
};

int letter_key(char final, Modifier modifier) {
    if (modifier == Modifier::other) return kRefusedKey;
    for (const LetterKey& k : kLetterKeys) {
        if (k.final == final) return modifier == Modifier::ctrl ? k.ctrl : k.plain;
    }
    return kRefusedKey;
}

int tilde_key(int number, Modifier modifier) {
    if (modifier == Modifier::other) return kRefusedKey;
    for (const TildeKey& k : kTildeKeys) {
        if (k.number == number) return modifier == Modifier::ctrl ? k.ctrl : k.plain;
    }
    return kRefusedKey;
}

// SS3 finals beyond the cursor keys. A full-screen program switches the terminal into
// keypad-transmit mode, and then the keypad sends its application forms instead of what is
// printed on its keys; with Num Lock off the PC's keypad is the cursor block (7 Home, 1 End,
// 4 Left, 0 Insert, the decimal key Delete ...), with Num Lock on most terminals send the
// digits themselves. rxvt sends Ctrl with an arrow as a lower-case SS3 letter.
struct Ss3Key {
    char final;
    int key;
};
constexpr Ss3Key kSs3Keys[] = {
    {'M', key_code::enter},
    {'j', '*'},
    {'k', '+'},
    {'l', ','},  // the separator: the German keypad's decimal key with Num Lock on
    {'m', '-'},
    {'o', '/'},
    {'X', '='},
    {'p', key_code::insert},  // keypad 0
    {'q', key_code::end},     // 1
    {'r', key_code::down},    // 2
    {'t', key_code::left},    // 4
    {'v', key_code::right},   // 6
    {'w', key_code::home},    // 7
    {'x', key_code::up},      // 8
    {'n', key_code::del},     // the decimal key
    // 3 and 9 (PgDn, PgUp) and 5 have no code; F1-F4 neither.
    {'c', key_code::ctrl_right},  // rxvt's Ctrl-Right
    {'d', key_code::ctrl_left},
};

int ss3_key(char final) {
    for (const Ss3Key& k : kSs3Keys) {
        if (k.final == final) return k.key;
    }
    return letter_key(final, Modifier::none);
}

std::vector<int> parameters_of(const std::string& text) {
    std::vector<int> out{0};
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            out.back() = std::min(out.back() * 10 + (c - '0'), 100000);
        } else if (c == ';' || c == ':') {
            out.push_back(0);
        } else {
            return {-1};  // private markers and the like: nothing we know
        }
    }
    return out;
}

int csi_key(const std::string& parameters, char final) {
    const std::vector<int> p = parameters_of(parameters);
    if (p.front() < 0) return kRefusedKey;
    const Modifier modifier = modifier_of(p.size() > 1 ? p[1] : 1);
    switch (final) {
        case '~':
            return tilde_key(p[0], modifier);
        case '^':  // rxvt's Ctrl form of a '~' key
            return p.size() == 1 ? tilde_key(p[0], Modifier::ctrl) : kRefusedKey;
        case '$':  // and its Shift form, the key itself
            return p.size() == 1 ? tilde_key(p[0], Modifier::none) : kRefusedKey;
        case 'a':  // rxvt's Shift with an arrow: the arrow's final in lower case
        case 'b':
        case 'c':
        case 'd':
            return parameters.empty()
                       ? letter_key(static_cast<char>(final - 'a' + 'A'), Modifier::none)
                       : kRefusedKey;
        case 'u':
            // The kitty keyboard protocol's keys by their code: Esc, told from Alt by its form
            // rather than by silence (Shift alone keeps it, as for the other keys).
            return p[0] == kEsc && modifier == Modifier::none ? key_code::escape : kRefusedKey;
        default:
            if (p.size() == 1 && p[0] > 1) return kRefusedKey;
            return letter_key(final, modifier);
    }
}

// A glyph typed as UTF-8 must never act as an editing key.
bool acting_key_code(uint8_t code) {
    return std::find(std::begin(kActingKeyCodes), std::end(kActingKeyCodes), code) !=
           std::end(kActingKeyCodes);
}

// Phone keyboards and word processors' autocorrect type the typographic forms of
// punctuation and spaces, which code page 437 lacks: each is taken as the plain character a
// keyboard's own key types, so "O’Neil" can be typed everywhere. (The no-break space is in the
// code page, but a keyboard sends it where a space is meant.)
struct TypographicForm {
    char32_t typed;
    char plain;
};
constexpr TypographicForm kTypographicForms[] = {
    {U'\u2018', '\''}, {U'\u2019', '\''},
    {U'\u201A', '\''}, {U'\u2032', '\''},  // ‘ ’ ‚ ′
    {U'\u201C', '"'},  {U'\u201D', '"'},
    {U'\u201E', '"'},  {U'\u2033', '"'},  // “ ” „ ″
    {U'\u2013', '-'},  {U'\u2014', '-'},  // – —
    {U'\u00A0', ' '},  {U'\u2007', ' '},
    {U'\u2009', ' '},  {U'\u202F', ' '},  // no-break, figure, thin, narrow no-break
};

// The ellipsis phones make of three dots is typed as the three dots.
constexpr char32_t kEllipsis = U'\u2026';
constexpr int kThreeDots = -2;  // a decoded key that stands for three '.' keys

char32_t plain_form_of(char32_t c) {
    for (const TypographicForm& f : kTypographicForms) {
        if (f.typed == c) return static_cast<char32_t>(f.plain);
    }
    return c;
}

// Letters some input methods send decomposed: the base letter, then a combining mark
// (U+0300 grave, U+0301 acute, U+0302 circumflex, U+0308 diaeresis, U+030A ring; each two
// bytes, 0xCC and the mark's second byte). The precomposed letter is Latin-1; whether code
// page 437 has it decides whether it can be typed.
struct CombiningMark {
    uint8_t second_byte;
    std::string_view bases;
    std::u32string_view composed;
};
constexpr uint8_t kCombiningLead = 0xCC;
constexpr CombiningMark kCombiningMarks[] = {
    {0x80, "AEIOUaeiou", U"\u00C0\u00C8\u00CC\u00D2\u00D9\u00E0\u00E8\u00EC\u00F2\u00F9"},
    {0x81, "AEIOUYaeiouy",
     U"\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD"},
    {0x82, "AEIOUaeiou", U"\u00C2\u00CA\u00CE\u00D4\u00DB\u00E2\u00EA\u00EE\u00F4\u00FB"},
    {0x88, "AEIOUaeiouy", U"\u00C4\u00CB\u00CF\u00D6\u00DC\u00E4\u00EB\u00EF\u00F6\u00FC\u00FF"},
    {0x8A, "Aa", U"\u00C5\u00E5"},
};

bool takes_a_mark(uint8_t letter) {
    for (const CombiningMark& m : kCombiningMarks) {
        if (m.bases.find(static_cast<char>(letter)) != std::string_view::npos) return true;
    }
    return false;
}

// The code page 437 code of a letter with a mark, if the code page has the letter.
std::optional<uint8_t> composed_letter(uint8_t letter, uint8_t mark_second_byte) {
    for (const CombiningMark& m : kCombiningMarks) {
        if (m.second_byte != mark_second_byte) continue;
        const size_t i = m.bases.find(static_cast<char>(letter));
        if (i == std::string_view::npos) return std::nullopt;
        return unicode_to_cp437(m.composed[i]);
    }
    return std::nullopt;
}

}  // namespace

void KeyDecoder::push(std::span<const uint8_t> bytes, int64_t now_ms) {
    if (bytes.empty()) return;
    // Bytes after a silence belong to no sequence that was being skipped.
    if (now_ms - last_byte_ms_ >= kSequenceTimeoutMs) skipping_sequence_ = false;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    last_byte_ms_ = now_ms;
    last_push_size_ = bytes.size();
}

void KeyDecoder::push(std::string_view bytes, int64_t now_ms) {
    push(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), now_ms);
}

std::optional<int64_t> KeyDecoder::deadline() const {
    if (pending_.empty()) return std::nullopt;
    const bool short_wait = pending_.back() == kEsc || holds_letter_for_a_mark();
    return last_byte_ms_ + (short_wait ? kEscapeTimeoutMs : kSequenceTimeoutMs);
}

std::optional<size_t> KeyDecoder::answer_at(size_t start, Silence silence) const {
    if (!answers_expected_ || pending_[start] != kEsc) return std::nullopt;
    const size_t available = pending_.size() - start;
    if (available < 2) return silence.escape_over ? std::nullopt : std::optional<size_t>(0);
    const uint8_t second = pending_[start + 1];
    if (second == 'P') {
        // A DCS string ends at ST (ESC \) or, as some terminals end it, BEL.
        for (size_t i = start + 2; i < pending_.size(); ++i) {
            if (pending_[i] == '\a') return i - start + 1;
            if (pending_[i] == kEsc && i + 1 < pending_.size() && pending_[i + 1] == '\\') {
                return i - start + 2;
            }
        }
        return silence.sequence_over ? std::optional<size_t>(available) : std::optional<size_t>(0);
    }
    // A device attributes report: CSI ? digits and semicolons c.
    if (second != '[') return std::nullopt;
    if (available < 3) return silence.sequence_over ? std::nullopt : std::optional<size_t>(0);
    if (pending_[start + 2] != '?') return std::nullopt;
    for (size_t i = start + 3; i < pending_.size(); ++i) {
        const uint8_t c = pending_[i];
        if (c == 'c') return i - start + 1;
        if (!((c >= '0' && c <= '9') || c == ';')) return std::nullopt;
    }
    return silence.sequence_over ? std::nullopt : std::optional<size_t>(0);
}

void KeyDecoder::take_answer(size_t length) {
    const std::string answer(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(length));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(length));
    if (answer.size() > 2 && answer[1] == '[') {
        answers_expected_ = false;  // the last answer asked for: nothing more will come
        return;
    }
    // DECRQSS's answer for DECSCUSR: ESC P 1 $ r N SP q ESC \ (0 $ r where it is not known).
    constexpr std::string_view kValid = "\x1bP1$r";
    if (!answer.starts_with(kValid)) return;
    int style = 0;
    size_t i = kValid.size();
    for (; i < answer.size() && answer[i] >= '0' && answer[i] <= '9' && style < 100; ++i) {
        style = style * 10 + (answer[i] - '0');
    }
    if (answer.compare(i, 2, " q") == 0 && style <= 6) cursor_style_ = style;
}

std::optional<int> KeyDecoder::next(int64_t now_ms) {
    while (skipping_sequence_ && !pending_.empty()) {
        const uint8_t c = pending_.front();
        if (c < 0x20 || c > 0x7E) {
            skipping_sequence_ = false;  // broken off: the byte is a key of its own
            break;
        }
        pending_.pop_front();
        if (c >= 0x40) skipping_sequence_ = false;  // the final byte
    }
    if (pending_.empty()) return std::nullopt;
    const int64_t quiet = now_ms - last_byte_ms_;
    const Silence silence{quiet >= kEscapeTimeoutMs, quiet >= kSequenceTimeoutMs};
    while (!pending_.empty()) {
        const std::optional<size_t> answer = answer_at(0, silence);
        if (!answer) break;
        if (*answer == 0) return std::nullopt;  // the rest of it is on its way
        take_answer(*answer);
    }
    if (pending_.empty()) return std::nullopt;
    const Decoded d = decode(0, silence);
    if (d.length == 0) return std::nullopt;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(d.length));
    skipping_sequence_ = d.skip_rest_of_sequence;
    if (d.key == kThreeDots) {
        pending_.insert(pending_.begin(), 2, '.');
        return '.';
    }
    return d.key;
}

KeyDecoder::Decoded KeyDecoder::decode(size_t start, Silence silence) const {
    const uint8_t b = pending_[start];
    if (b == kEsc) return decode_escape(start, silence);
    if (b >= 0x80) return decode_utf8(start, silence);
    if (b == 0x7F) return {1, key_code::backspace};  // most terminals' Backspace
    if (b == 0) return {1, kRefusedKey};
    if (takes_a_mark(b)) {
        if (start + 2 < pending_.size() && pending_[start + 1] == kCombiningLead) {
            if (const std::optional<uint8_t> code = composed_letter(b, pending_[start + 2])) {
                return {3, *code};
            }
        } else if (start + 1 == pending_.size() && holds_letter_for_a_mark() &&
                   !silence.escape_over) {
            return {0, 0};
        } else if (start + 2 == pending_.size() && pending_[start + 1] == kCombiningLead &&
                   !silence.sequence_over) {
            return {0, 0};  // the mark's second byte is on its way
        }
    }
    return {1, b};
}

bool KeyDecoder::holds_letter_for_a_mark() const {
    // A letter that ends a burst of bytes may have its mark in the next read; a letter typed
    // on its own comes at once.
    return last_push_size_ > 1 && takes_a_mark(pending_.back());
}

KeyDecoder::Decoded KeyDecoder::decode_escape(size_t start, Silence silence) const {
    const size_t available = pending_.size() - start;
    if (available == 1) return silence.escape_over ? Decoded{1, key_code::escape} : Decoded{0, 0};
    const uint8_t second = pending_[start + 1];
    const auto incomplete = [&](size_t seen) {
        // An unfinished sequence is swallowed whole once the silence says it is over.
        return silence.sequence_over || seen > kMaxSequenceLength ? Decoded{seen, kRefusedKey}
                                                                  : Decoded{0, 0};
    };
    if (second == '[') {
        size_t i = start + 2;
        if (i < pending_.size() && pending_[i] == '[') {  // Linux console F1-F5: ESC [ [ A
            return i + 1 < pending_.size() ? Decoded{4, kRefusedKey} : incomplete(available);
        }
        // qterminal and cool-retro-term put a CSI in front of the keypad's SS3 forms (the
        // keypad's 5, Num Lock off, as ESC [ O E): a CSI O is no key of its own (focus
        // reports, its only other use, are never asked for).
        if (i < pending_.size() && pending_[i] == 'O') {
            if (i + 1 >= pending_.size()) return incomplete(available);
            return {4, ss3_key(static_cast<char>(pending_[i + 1]))};
        }
        std::string parameters;
        for (; i < pending_.size(); ++i) {
            const uint8_t c = pending_[i];
            if (i - start >= kMaxSequenceLength) {
                // Over-long: refused here, its remaining bytes skipped up to its final byte,
                // however the bytes happen to arrive.
                return {i - start, kRefusedKey, true};
            }
            // rxvt ends its Shift forms with '$', elsewhere an intermediate byte: after a
            // key's number it can only be rxvt's (the program asks the terminal for no report).
            if ((c >= 0x40 && c <= 0x7E) ||
                (c == '$' && !parameters.empty() &&
                 parameters.find_first_not_of("0123456789") == std::string::npos)) {
                return {i - start + 1, csi_key(parameters, static_cast<char>(c))};
            }
            if (c < 0x20 || c > 0x7E) return {i - start, kRefusedKey};  // broken off
            parameters += static_cast<char>(c);
        }
        return incomplete(available);
    }
    if (second == 'O') {
        if (available < 3) return incomplete(available);
        const uint8_t third = pending_[start + 2];
        return {3, ss3_key(static_cast<char>(third))};
    }
    if (second == kEsc) {
        // Alt with a key that is itself an escape sequence, or Alt-Esc: refused whole.
        if (available == 2) return silence.escape_over ? Decoded{2, kRefusedKey} : Decoded{0, 0};
        const uint8_t third = pending_[start + 2];
        if (third != '[' && third != 'O') return {2, kRefusedKey};
        // The inner sequence decides for itself when it is over-long or given up.
        const Decoded inner = decode_escape(start + 1, silence);
        if (inner.length == 0) return {0, 0};
        return {inner.length + 1, kRefusedKey, inner.skip_rest_of_sequence};
    }
    // Alt with a character: refused, the character included.
    if (second >= 0x80) {
        const Decoded inner = decode_utf8(start + 1, silence);
        if (inner.length == 0) return incomplete(available);
        return {inner.length + 1, kRefusedKey};
    }
    return {2, kRefusedKey};
}

KeyDecoder::Decoded KeyDecoder::decode_utf8(size_t start, Silence silence) const {
    const uint8_t lead = pending_[start];
    size_t length;
    char32_t c;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return {1, kRefusedKey};  // a stray continuation byte or an invalid lead
    }
    for (size_t k = 1; k < length; ++k) {
        if (start + k >= pending_.size()) {
            return silence.sequence_over ? Decoded{k, kRefusedKey} : Decoded{0, 0};
        }
        const uint8_t b = pending_[start + k];
        if ((b & 0xC0) != 0x80) return {k, kRefusedKey};
        c = (c << 6) | (b & 0x3F);
    }
    if (c == kEllipsis) return {length, kThreeDots};
    const std::optional<uint8_t> code = unicode_to_cp437(plain_form_of(c));
    if (!code || *code == 0 || acting_key_code(*code)) return {length, kRefusedKey};
    return {length, *code};
}

}  // namespace console
