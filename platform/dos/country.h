// The country information of DOS, as far as the suite uses it: the
// case-map routine that upper-cases the accented letters (128 and above)
// of the current country's code page.
#pragma once

namespace platform::dos {

// The routine DOS names in its country information; it answers the upper
// case of a character of 128 and above, and other characters unchanged.
using CaseMapRoutine = unsigned char (*)(unsigned char);

// The case-map routine of the current country, nullptr when DOS offers
// none. Unless a test chose one, this is the code page 437 map DOS has for
// country 001; DOS_COUNTRY_CASEMAP=none stands for a DOS without one.
CaseMapRoutine CountryCaseMap();

// Makes CountryCaseMap answer the given routine (nullptr: none) from now
// on, whatever the environment says.
void SetCountryCaseMap(CaseMapRoutine routine);
// Back to the routine DOS has by itself (environment and default).
void UseDefaultCountryCaseMap();

// The code page 437 case map of country 001.
unsigned char UsCaseMap(unsigned char ch);

}  // namespace platform::dos
