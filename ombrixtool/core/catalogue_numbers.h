#pragma once
// Numbers put into a catalogue text such as "%d of %d records". The text
// comes from a language file that anyone may edit, so it is never handed to
// printf: a stray "%s" in a translation must not read past the arguments.

#include <initializer_list>
#include <string>

// Each "%d" in turn takes the next number; a "%d" without a number left
// stays as it is, and numbers without a "%d" are dropped.
std::string FillNumbers(std::string format, std::initializer_list<long long> numbers);
