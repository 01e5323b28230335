#pragma once

#include <array>
#include <cstddef>

namespace console {

// A program's variables live for the whole run and are known to the library, so that
// `reset_variables` can give every one of them its start value again.
class ProgramVariable {
  public:
    ProgramVariable(const ProgramVariable&) = delete;
    ProgramVariable& operator=(const ProgramVariable&) = delete;
    // Gives every program variable its start value.
    static void reset_all();

  protected:
    ProgramVariable();
    ~ProgramVariable();

  private:
    virtual void reset() = 0;
    ProgramVariable* next_ = nullptr;
    ProgramVariable* previous_ = nullptr;
    static inline ProgramVariable* first_ = nullptr;
};

// Declared at namespace scope in a program: `Variable<Number> try_counter;`.
template <class T>
class Variable final : public ProgramVariable {
  public:
    Variable() = default;
    Variable& operator=(const T& value) {
        value_ = value;
        return *this;
    }
    operator T&() { return value_; }              // NOLINT(google-explicit-constructor)
    operator const T&() const { return value_; }  // NOLINT(google-explicit-constructor)
    T& operator*() { return value_; }
    T* operator->() { return &value_; }
    template <class Index>
    decltype(auto) operator[](const Index& index) {
        return value_[index];
    }

  private:
    void reset() override { value_ = T{}; }
    T value_{};
};

}  // namespace console
