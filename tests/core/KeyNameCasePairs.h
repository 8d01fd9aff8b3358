#pragma once
// Names that the registry opens as one key, and names that it keeps apart,
// though a plain case-folding would join them. The host tests judge the rule
// with them; the Windows tests also ask the registry itself.

#include <vector>

#include "core/WideString.h"

namespace testreg {

struct KeyNameCasePair {
    const char* what;
    plugreg::WideString a;
    plugreg::WideString b;
    bool same;
};

inline const std::vector<KeyNameCasePair> kKeyNameCasePairs = {
    {"identical", u"plugin.a", u"plugin.a", true},
    {"ascii", u"plugin.Alpha.dll", u"PLUGIN.ALPHA.DLL", true},
    {"e_acute", u"\u00C9t\u00E9.dll", u"\u00E9T\u00C9.DLL", true},
    {"y_diaeresis", u"\u00FF", u"\u0178", true},
    {"cyrillic_zhe", u"\u0416.dll", u"\u0436.dll", true},
    {"fullwidth_a", u"\uFF21.dll", u"\uFF41.dll", true},
    {"final_sigma", u"\u03C3.dll", u"\u03C2.dll", false},
    {"sharp_s_is_not_ss", u"\u00DF.dll", u"SS.dll", false},
    {"dotless_i_is_not_I", u"\u0131.dll", u"I.dll", false},
    {"dotted_capital_I_is_not_i", u"\u0130.dll", u"i.dll", false},
    {"kelvin_sign_is_not_k", u"\u212A", u"k", false},
    {"division_and_multiplication_signs", u"\u00F7", u"\u00D7", false},
    {"deseret_surrogates_compare_by_unit", u"\U00010428", u"\U00010400", false},
    {"longer", u"plugin.a", u"plugin.ab", false},
};

}  // namespace testreg
