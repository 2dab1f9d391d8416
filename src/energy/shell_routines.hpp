// The contact shell of the dynamic pair list: the caller's value when one
// is set, else the largest cutoff of the switched-on pair terms.
#pragma once

namespace trv::shell_routines {

// True for the values that mean "not set": -999, 9999 and 9999.9.
bool shell_undefined(float shell);

// Which pair terms are switched on (DYNAMIC_SPHERE, DYNAMIC_LENNARD,
// DYNAMIC_COULOMB, DYNAMIC_TARVESSE).
struct shell_terms {
  bool sphere = false, lennard = false, coulomb = false, class_pairs = false;
};

// `shell` when it is set; else the largest of 0, the soft-sphere contact
// distance, the Lennard-Jones and Coulomb window ends and the class-pair
// cutoff of the switched-on terms, and the plug-in terms' cutoff.
float shell(float shell, float sphere_contact, float lennard_off, float coulomb_off, float class_cutoff,
            shell_terms on, float term_cutoff);

}  // namespace trv::shell_routines
