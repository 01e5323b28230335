/*
 * Keeps live program variables in a doubly linked list: construction adds at the head, destruction
 * unlinks, and reset_all walks it, newest first.
 */
#include "core/program_variables.h"

namespace console {

ProgramVariable::ProgramVariable() : next_(first_) {
    if (first_ != nullptr) first_->previous_ = this;
    first_ = this;
}

ProgramVariable::~ProgramVariable() {
    if (previous_ != nullptr) previous_->next_ = next_;
    if (next_ != nullptr) next_->previous_ = previous_;
    if (first_ == this) first_ = next_;
}

void ProgramVariable::reset_all() {
    for (ProgramVariable* v = first_; v != nullptr; v = v->next_) v->reset();
}

}  // namespace console
