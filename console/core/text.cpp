/*
 * Counts the bytes held by Texts against one shared budget: construction and copying charge it,
 * destruction releases, and a move hands the charge over with the bytes.
 */
#include "core/text.h"

#include <utility>

#include "core/code_page_437.h"
#include "core/runtime_error.h"

namespace console {

void TextStorage::charge(size_t bytes) {
    // Both limits are checked before used_ changes, so a refused charge leaves the count as it
    // was.
    if (bytes > kMaxLength || used_ + bytes > kCapacity) {
        throw RuntimeError{error_code::out_of_string_space};
    }
    used_ += bytes;
}

void TextStorage::release(size_t bytes) {
    if (bytes > used_) {
        consistent_ = false;
        used_ = 0;
        return;
    }
    used_ -= bytes;
}

Text::Text(std::string_view cp437_bytes) {
    TextStorage::charge(cp437_bytes.size());
    bytes_ = cp437_bytes;
}

Text::Text(const Text& other) : Text(std::string_view(other.bytes_)) {}

Text::Text(Text&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}

Text& Text::operator=(const Text& other) {
    if (this != &other) {
        // Charged before the old bytes are released, so a throw leaves this Text intact; for a
        // moment both values count.
        TextStorage::charge(other.bytes_.size());
        TextStorage::release(bytes_.size());
        bytes_ = other.bytes_;
    }
    return *this;
}

Text& Text::operator=(Text&& other) noexcept {
    if (this != &other) {
        TextStorage::release(bytes_.size());
        // The emptied source later releases 0 bytes.
        bytes_ = std::exchange(other.bytes_, {});
    }
    return *this;
}

Text::~Text() {
    TextStorage::release(bytes_.size());
}

Text Text::from_utf8(std::string_view utf8) {
    return Text(utf8_to_cp437(utf8));
}

}  // namespace console
