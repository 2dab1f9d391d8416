"""Rules of the GA341 reduced residue model, shared by the potential generator
(tools/make_ga341_potentials.py) and the reference transcription of the
assessment (tools/verify/ga341_reference.py).

All coordinate arithmetic is single precision (numpy.float32), in the order
the library computes it, so that distance classes agree with the library's
to the last bit.
"""
import math

import numpy as np

f32 = np.float32

# Surface types: position of the residue name in this list (GLU before GLN).
AA3 = ["ALA", "ARG", "ASN", "ASP", "CYS", "GLU", "GLN", "GLY", "HIS", "ILE",
       "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"]
AA1 = "ARNDCEQGHILKMFPSTWYV"
# Pair types: residue k of this order has CA type 2k and CB type 2k + 1.
PAIR_ORDER = "GAVLIMPFWSTQKYNCEDRH"
# Residue volumes in cubic Angstrom by one-letter code.
VOLUME = {"A": 67, "C": 86, "D": 91, "E": 109, "F": 135, "G": 48, "H": 118, "I": 124, "K": 135, "L": 124,
          "M": 124, "N": 96, "P": 90, "Q": 114, "R": 148, "S": 73, "T": 93, "V": 105, "W": 163, "Y": 141}

PAIR_DIMS = (40, 40, 7, 30)
SURF_DIMS = (20, 20)
THETA = f32(2.0943952)


def code_of(name3):
    """One-letter code of a residue name; 'X' for any other name."""
    return AA1[AA3.index(name3)] if name3 in AA3 else "X"


def pair_type(code, atom_name):
    k = PAIR_ORDER.index(code)
    return 2 * k if atom_name == "CA" else 2 * k + 1


def surface_type(name3):
    return AA3.index(name3)


def virtual_cb(n, ca, c):
    """CB = CA + R(u, 2.0943952) (C - CA), u along N - CA; float32 throughout."""
    n, ca, c = (np.asarray(v, dtype=f32) for v in (n, ca, c))
    u = n - ca
    length = np.sqrt(f32(u[0] * u[0] + u[1] * u[1]) + u[2] * u[2], dtype=f32)
    u = (u / length).astype(f32)
    v = (c - ca).astype(f32)
    cos_t, sin_t = f32(math.cos(THETA)), f32(math.sin(THETA))
    dot = f32(f32(u[0] * v[0] + u[1] * v[1]) + u[2] * v[2])
    cross = np.array([u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]], dtype=f32)
    rotated = (cos_t * v + (f32(1) - cos_t) * dot * u + sin_t * cross).astype(f32)
    return (ca + rotated).astype(f32)


def distances(xyz):
    """All pairwise distances of an (n, 3) float32 array, float32."""
    xyz = np.asarray(xyz, dtype=f32)
    d = xyz[:, None, :] - xyz[None, :, :]
    return np.sqrt((d[..., 0] * d[..., 0] + d[..., 1] * d[..., 1]) + d[..., 2] * d[..., 2], dtype=f32)


def separation_class(k):
    """0..5 for separations 3..8, 6 for 9 and more; None below 3."""
    if k < 3:
        return None
    return k - 3 if k <= 8 else 6


def distance_class(d):
    """i with 0.5 i < d <= 0.5 (i + 1), up to 15 A; None otherwise."""
    d = float(d)
    if d <= 0.0 or d > 15.0:
        return None
    return math.ceil(d / 0.5) - 1


def neighbour_class(m):
    """Class of a count of CB neighbours: None for 0, 19 above 40."""
    if m == 0:
        return None
    if m > 40:
        return 19
    return math.ceil(m / 2.0) - 1
