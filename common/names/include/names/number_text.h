// A number held in names/ as a string literal of its digits, for the texts
// that name a bound: AUTOLOGON_NUMBER_TEXT(AUTOLOGON_MAX_STRING_BYTES) is
// "256". The argument is expanded first, so the macro takes the bound's name;
// the bound must be written as plain decimal digits.
#ifndef AUTOLOGON_NAMES_NUMBER_TEXT_H
#define AUTOLOGON_NAMES_NUMBER_TEXT_H

#define AUTOLOGON_NUMBER_TEXT(number) AUTOLOGON_NUMBER_TEXT_OF_DIGITS(number)
#define AUTOLOGON_NUMBER_TEXT_OF_DIGITS(digits) #digits

#endif
