#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

// All Texts share one storage budget, as the programs' text space did; exceeding it
// raises "Out of string space".
class TextStorage {
  public:
    static constexpr size_t kCapacity = 65536 - 512 - 4096;  // the area minus stack and data
    static constexpr size_t kMaxLength = 32767;

    static size_t used() { return used_; }
    static void charge(size_t bytes);   // raises error 14 when the budget would be exceeded
    static void release(size_t bytes);  // finding less in use than released is corruption
    static bool consistent() { return consistent_; }

  private:
    static inline size_t used_ = 0;
    static inline bool consistent_ = true;
};

// A byte string in code page 437.
class Text {
  public:
    Text() = default;
    explicit Text(std::string_view cp437_bytes);
    Text(const Text& other);
    Text(Text&& other) noexcept;
    Text& operator=(const Text& other);
    Text& operator=(Text&& other) noexcept;
    ~Text();

    static Text from_utf8(std::string_view utf8);

    const std::string& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    unsigned char operator[](size_t i) const { return static_cast<unsigned char>(bytes_[i]); }

    friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }

  private:
    std::string bytes_;
};

}  // namespace console
