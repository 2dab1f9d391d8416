"""The CHARMM22 protein atom types and the facts about them that the radii
and solvation library generators need.

Shared by tools/make_radii_lib.py and tools/make_solvation_lib.py, so that
both files list exactly the same atom types in exactly the same order (the
solvation library is checked against the atom types of the radii library,
name by name and in order).

Published sources:
  * Atom-type names and what they stand for: MacKerell et al., "All-atom
    empirical potential for molecular modeling and dynamics studies of
    proteins", J. Phys. Chem. B 102, 3586-3616 (1998) (the CHARMM22 protein
    force field, its residue topology and parameter files).
  * Van der Waals radii of the elements: A. Bondi, "van der Waals volumes and
    radii", J. Phys. Chem. 68, 441-451 (1964). Calcium and caesium, which
    Bondi does not list, from Mantina et al., "Consistent van der Waals radii
    for the whole main group", J. Phys. Chem. A 113, 5806-5812 (2009).
  * Radii of united-atom groups (a heavy atom with its hydrogens): Tsai,
    Taylor, Chothia & Gerstein, "The packing density in proteins: standard
    radii and volumes", J. Mol. Biol. 290, 253-266 (1999), their set for
    protein atoms (C3H0 1.61, C3H1 1.76, C4Hn 1.88, N 1.64, O1H0 1.42,
    O2H1 1.46, S 1.77).

Each entry: (type, element, group, polar hydrogen carrier, description).
`group` is the united-atom group of Tsai et al. the type belongs to, or None
for hydrogens, ions and the dummy atom. A polar hydrogen carrier is a heavy
atom whose hydrogens are polar (on N, O or S), so they stay explicit in the
polar-hydrogen submodel.
"""

# Bondi 1964 (Ca, Cs: Mantina et al. 2009). Fe has no tabulated van der Waals
# radius in either source: 2.00 is used, the Bondi radius of the heaviest
# first-row elements rounded up, for the heme iron, which is buried in the
# porphyrin plane and never decides a contact on its own.
ELEMENT_RADIUS = {
    "H": 1.20, "HE": 1.40, "C": 1.70, "N": 1.55, "O": 1.52, "NE": 1.54,
    "NA": 2.27, "MG": 1.73, "S": 1.80, "CL": 1.75, "K": 2.75, "CA": 2.31,
    "FE": 2.00, "ZN": 1.39, "CS": 3.43,
}

# Tsai et al. 1999, united-atom group radii.
GROUP_RADIUS = {
    "C3H0": 1.61, "C3H1": 1.76, "C4H1": 1.88, "C4H2": 1.88, "C4H3": 1.88,
    "N3H0": 1.64, "N3H1": 1.64, "N3H2": 1.64, "N4H3": 1.64,
    "O1H0": 1.42, "O2H1": 1.46, "S2H0": 1.77, "S2H1": 1.77,
}

ATOM_TYPES = [
    # hydrogens
    ("H", "H", None, False, "polar hydrogen"),
    ("HC", "H", None, False, "N-terminal hydrogen"),
    ("HA", "H", None, False, "nonpolar hydrogen"),
    ("HT", "H", None, False, "TIP3P water hydrogen"),
    ("HP", "H", None, False, "aromatic hydrogen"),
    ("HB", "H", None, False, "backbone alpha hydrogen"),
    ("HR1", "H", None, False, "histidine ring hydrogen (HE1; HD2 of the charged form)"),
    ("HR2", "H", None, False, "charged histidine HE1"),
    ("HR3", "H", None, False, "neutral histidine HD2"),
    ("HS", "H", None, False, "thiol hydrogen"),
    ("HE1", "H", None, False, "alkene hydrogen, RHC=CR"),
    ("HE2", "H", None, False, "alkene hydrogen, H2C=CR"),
    # carbons
    ("C", "C", "C3H0", False, "peptide carbonyl carbon"),
    ("CA", "C", "C3H1", False, "aromatic carbon"),
    ("CT1", "C", "C4H1", False, "aliphatic sp3 carbon, CH"),
    ("CT2", "C", "C4H2", False, "aliphatic sp3 carbon, CH2"),
    ("CT3", "C", "C4H3", False, "aliphatic sp3 carbon, CH3"),
    ("CPH1", "C", "C3H1", False, "histidine CG and CD2"),
    ("CPH2", "C", "C3H1", False, "histidine CE1"),
    ("CPT", "C", "C3H0", False, "tryptophan ring-fusion carbon"),
    ("CY", "C", "C3H0", False, "tryptophan pyrrole carbon CG"),
    ("CP1", "C", "C4H1", False, "proline CA"),
    ("CP2", "C", "C4H2", False, "proline CB and CG"),
    ("CP3", "C", "C4H2", False, "proline CD"),
    ("CC", "C", "C3H0", False, "carbonyl carbon of Asn, Asp, Gln, Glu, C-terminus"),
    ("CD", "C", "C3H0", False, "carbonyl carbon of protonated acids"),
    ("CPA", "C", "C3H0", False, "heme alpha carbon"),
    ("CPB", "C", "C3H0", False, "heme beta carbon"),
    ("CPM", "C", "C3H1", False, "heme meso carbon"),
    ("CM", "C", "C3H0", False, "carbon of heme-bound CO"),
    ("CS", "C", "C4H2", False, "thiolate carbon"),
    ("CE1", "C", "C3H1", False, "alkene carbon, RHC=CR"),
    ("CE2", "C", "C3H1", False, "alkene carbon, H2C=CR"),
    # nitrogens
    ("N", "N", "N3H0", False, "proline nitrogen"),
    ("NR1", "N", "N3H1", True, "neutral histidine protonated ring nitrogen"),
    ("NR2", "N", "N3H0", False, "neutral histidine unprotonated ring nitrogen"),
    ("NR3", "N", "N3H1", True, "charged histidine ring nitrogen"),
    ("NH1", "N", "N3H1", True, "peptide nitrogen"),
    ("NH2", "N", "N3H2", True, "amide nitrogen"),
    ("NH3", "N", "N4H3", True, "ammonium nitrogen"),
    ("NC2", "N", "N3H2", True, "guanidinium nitrogen"),
    ("NY", "N", "N3H1", True, "tryptophan indole nitrogen"),
    ("NP", "N", "N4H3", True, "N-terminal proline nitrogen"),
    ("NPH", "N", "N3H0", False, "heme pyrrole nitrogen"),
    # oxygens
    ("O", "O", "O1H0", False, "carbonyl oxygen"),
    ("OB", "O", "O1H0", False, "carbonyl oxygen of protonated acids"),
    ("OC", "O", "O1H0", False, "carboxylate oxygen"),
    ("OH1", "O", "O2H1", True, "hydroxyl oxygen"),
    ("OS", "O", "O2H1", False, "ester oxygen"),
    ("OT", "O", "O2H1", True, "TIP3P water oxygen"),
    ("OM", "O", "O1H0", False, "oxygen of heme-bound CO and O2"),
    # sulphurs
    ("S", "S", "S2H0", False, "thioether sulphur"),
    ("SM", "S", "S2H0", False, "disulphide sulphur"),
    ("SS", "S", "S2H1", True, "thiolate sulphur"),
    # ions, noble gases, heme iron, dummy
    ("HE", "HE", None, False, "helium"),
    ("NE", "NE", None, False, "neon"),
    ("CAL", "CA", None, False, "calcium ion"),
    ("ZN", "ZN", None, False, "zinc ion"),
    ("FE", "FE", None, False, "heme iron"),
    ("DUM", None, None, False, "dummy atom: no excluded volume"),
    ("SOD", "NA", None, False, "sodium ion"),
    ("MG", "MG", None, False, "magnesium ion"),
    ("POT", "K", None, False, "potassium ion"),
    ("CES", "CS", None, False, "caesium ion"),
    ("CLA", "CL", None, False, "chloride ion"),
    # the undefined type of atoms that have no residue topology
    ("UNDF", "C", None, False, "undefined type: atoms without a residue topology"),
]


def radius_all_atoms(element):
    """Radius set 1, every atom explicit: Bondi radius of the element."""
    return 0.0 if element is None else ELEMENT_RADIUS[element]


def radius_heavy_atoms(element, group):
    """Radius set 3, no hydrogens: the united-atom group radius where the
    type belongs to a group, else the element's radius."""
    return GROUP_RADIUS[group] if group else radius_all_atoms(element)


def radius_polar_hydrogens(element, group, polar_carrier):
    """Radius set 2, polar hydrogens only: heavy atoms that carry polar
    hydrogens keep their element radius (the hydrogens are explicit); every
    other heavy atom takes its united-atom radius."""
    if polar_carrier:
        return radius_all_atoms(element)
    return radius_heavy_atoms(element, group)
