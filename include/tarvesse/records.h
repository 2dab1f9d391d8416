/* Layouts of the records that C code reads in place.
 *
 * A handle passed to or returned by the library is the address of a
 * record; the structures below give the members of those records that
 * callers may read and set, in their order and widths. Array members are
 * descriptors (<tarvesse/arrays.h>): pass their address to the accessors,
 * for example trv_int1_get(&model->cd.iresatm, i). Text arrays hold
 * blank-padded texts of elem_len characters without a terminator; single
 * texts (rng_res, rng_chain) likewise. Logical members are 32-bit: 0 is
 * false, any value with bit 0 set is true, and true is stored as -1.
 * Blocks named `opaque_*` hold members whose layout is not public; leave
 * them alone.
 *
 *   trv_model *m = model_handle;
 *   int natm = m->cd.natm;
 *   float x0 = trv_float1_get(&m->cd.x, 0);
 */
#ifndef TARVESSE_RECORDS_H
#define TARVESSE_RECORDS_H

#include <tarvesse/arrays.h>
#include <tarvesse/file.h>

#include <glib.h>
#include <stdint.h>

TRV_BEGIN_C

/* Array descriptors of rank 1, 2 and 3. */
typedef struct trv_array1 {
  trv_array_descriptor desc;
  trv_array_dim dim[1];
} trv_array1;
typedef struct trv_array2 {
  trv_array_descriptor desc;
  trv_array_dim dim[2];
} trv_array2;
typedef struct trv_array3 {
  trv_array_descriptor desc;
  trv_array_dim dim[3];
} trv_array3;

/* The atoms of a model or structure. Per-atom arrays run to maxatm,
 * per-residue arrays (iatmr1, resnum, inscode) to the residue capacity of
 * the sequence. */
typedef struct trv_coordinates {
  int32_t natm;          /* real atoms */
  int32_t natmtot;       /* atoms including the pseudo atoms after them */
  int32_t maxatm;        /* capacity of the per-atom arrays */
  int32_t nchange;       /* raised by one whenever the atoms change */
  trv_array1 iresatm;    /* int: residue of each atom */
  trv_array1 iatmr1;     /* int: first atom of each residue */
  trv_array1 occ;        /* float: occupancy */
  trv_array1 biso;       /* float: isotropic temperature factor */
  trv_array1 x, y, z;    /* float: position, Angstrom */
  trv_array1 atmacc;     /* float: accessibility */
  trv_array1 atmnam;     /* text 4: atom name */
  trv_array1 element;    /* text 2: element symbol */
  trv_array1 resnum;     /* int: residue number */
  trv_array1 inscode;    /* text 1: insertion code */
} trv_coordinates;

/* The residues and chains of a model or structure. */
typedef struct trv_sequence {
  int32_t nres;          /* residues */
  int32_t maxres;        /* residue capacity */
  int32_t nseg;          /* chains */
  int32_t maxseg;        /* chain capacity */
  int32_t nchange;       /* raised by one whenever the residues change */
  trv_array1 segid;      /* text 20: chain identifier */
  trv_array1 irestyp;    /* int: residue type (1-based code) */
  trv_array1 iress1;     /* int: first residue of each chain */
  trv_array1 iress2;     /* int: last residue of each chain */
  float resolution;      /* of the structure; -1 when unknown */
  float rfactor;         /* R factor; -1 when unknown */
  char *name;            /* entry name; NULL reads as "" */
  char *source;          /* source organism; NULL reads as "" */
  char *prottyp;         /* protein type, e.g. "structureX"; NULL reads as "" */
  char rng_res[2][14];   /* residue texts of the first and last residue to read */
  char rng_chain[2][20]; /* their chain texts */
} trv_sequence;

/* The pseudo atoms of a model: pseudo atom k is atom natm + k; its
 * defining atoms are indpsd(ipsd(k)) .. indpsd(ipsd(k) + npsdef(k) - 1). */
typedef struct trv_pseudo_atoms {
  int32_t nindpsd;       /* entries used in indpsd */
  int32_t maxindpsd;
  int32_t npsdsv;        /* entries used in psdsv */
  int32_t maxpsdsv;
  int32_t npsd;          /* pseudo atoms */
  int32_t maxpsd;
  trv_array1 psdsv;      /* float: values saved by the last position update */
  trv_array1 iatpsd;     /* int: atom index of each pseudo atom */
  trv_array1 indpsd;     /* int: pool of defining atoms */
  trv_array1 ipsd;       /* int: start of each pseudo atom's defining atoms */
  trv_array1 ipsdsv;     /* int: start of each pseudo atom's saved values */
  trv_array1 ipstyp;     /* int: construction kind, 1 to 7 */
  trv_array1 npsdef;     /* int: number of defining atoms */
} trv_pseudo_atoms;

/* A real vector: elements 1..size of `array` (float). */
typedef struct trv_realvec {
  trv_array1 array;
  int32_t size;
} trv_realvec;

/* The symmetry definition of a model: segment k holds the pairs
 * isegsym(k) .. isegsym(k + 1) - 1 (the last one up to natmsym). */
typedef struct trv_symmetry {
  int32_t natmsym;       /* equivalent atom pairs */
  int32_t maxatmsym;
  int32_t nsegsym;       /* segments */
  int32_t maxsegsym;
  trv_array1 wghsym;     /* float: weight of each pair */
  trv_array1 isegsym;    /* int: first pair of each segment */
  trv_array1 iatsym1;    /* int: first atom of each pair */
  trv_array1 iatsym2;    /* int: second atom of each pair */
} trv_symmetry;

/* The restraints of a model (the handle of the functions of
 * <tarvesse/restraints.h> that take a restraint set is &model->rsr).
 * Restraint k (1-based) has its integer block at itcsr(ispec(k)): form,
 * modality, feature type, physical group, number of atoms, number of
 * parameters, number of features, then (modality, feature type, number of
 * atoms) of each further feature; its atoms (1-based atom numbers) from
 * indatm(iatm(k)) on and its parameters from pcsr(ipcsr(k)) on. A spline
 * whose single parameter is a number v keeps its values in arrays(v). */
typedef struct trv_restraints {
  int32_t nindatm;       /* entries used in indatm */
  int32_t maxindatm;
  int32_t ncsr;          /* restraints */
  int32_t maxcsr;
  int32_t nitcsr;        /* entries used in itcsr */
  int32_t maxitcsr;
  int32_t nexcl;         /* excluded atom pairs */
  int32_t maxexcl;
  int32_t npick;         /* picked restraints, indcsr(1..npick) */
  int32_t npairs;        /* pairs of the non-bonded pair list */
  int32_t maxpairs;
  int32_t npcsr;         /* entries used in pcsr */
  int32_t maxpcsr;
  int32_t pairs_update;  /* raised by one per rebuild of the pair list */
  int32_t span_range[2]; /* residue-span range (low, high) */
  int32_t narrays;       /* parameter arrays in use */
  int32_t maxarrays;
  trv_array1 arrays;     /* trv_realvec: parameter arrays */
  trv_array1 pcsr;       /* float: parameter pool */
  trv_array2 iapairs;    /* int (1:2, pair): non-bonded pairs */
  trv_array1 iatm;       /* int: start of each restraint's atoms in indatm */
  trv_array1 indatm;     /* int: atom pool */
  trv_array1 indcsr;     /* int: picked restraints */
  trv_array1 ipcsr;      /* int: start of each restraint's parameters in pcsr */
  trv_array1 itcsr;      /* int: pool of integer blocks */
  trv_array1 ispec;      /* int: start of each restraint's block in itcsr */
  trv_array2 iexcl;      /* int (1:2, pair): excluded pairs, smaller atom first */
} trv_restraints;

/* Internal coordinates built by patching: entries 1..size of `array`,
 * 40 bytes each (five reals, four atoms, an improper flag). */
typedef struct trv_intcoor {
  trv_array1 array;
  int32_t size;
} trv_intcoor;

/* Bonds, angles, dihedrals and impropers of a model. */
typedef struct trv_model_topology {
  int32_t nangle, nbond, ndihe, nimpr;
  int32_t maxangle, maxbond, maxdihe, maximpr;
  trv_array2 iata;       /* int (1:3, angle): atoms of each angle */
  trv_array2 iatb;       /* int (1:2, bond) */
  trv_array2 iatd;       /* int (1:4, dihedral) */
  trv_array2 iati;       /* int (1:4, improper) */
  trv_array1 natc;       /* int: number of bond partners of each atom */
  trv_array2 iatc;       /* int (1:5, atom): bond partners */
} trv_model_topology;

/* One rigid body of a model: a group of atoms that the optimizers move as
 * a unit; the bodies form a list from trv_model.rigid_bodies. The members
 * after indatm describe its motion during an optimisation. */
typedef struct trv_rigid_body {
  int32_t natm;                /* atoms of the body */
  int32_t maxatm;              /* capacity of indatm and bodypos */
  trv_array1 indatm;           /* int: the body's atoms, 1-based */
  float pos[3];                /* position of the reference point */
  float quat[4];               /* orientation quaternion */
  float scale;                 /* rotation scale factor, at least 1e-10 */
  float inv_scale;             /* 1 / scale */
  float mass, inertia[3], vel[3], quat_vel[4], force[3], torque[3], torque_body[3];
  trv_array2 bodypos;          /* float (1:3, atom): body-frame positions */
  int32_t selected;            /* logical: moves in the current optimisation */
  struct trv_rigid_body *prev; /* NULL for the first */
  struct trv_rigid_body *next; /* NULL for the last */
} trv_rigid_body;

/* A model (trv_model_new). */
typedef struct trv_model {
  int32_t nss;                /* disulfide pairs in iss */
  int32_t maxss;
  trv_file *trace_file;       /* attached trace file; NULL when none */
  float seqid;                /* best template sequence identity, percent; -999 when unset */
  float last_energy;          /* objective function at the last evaluation; -999 when unset */
  GString *remark;            /* extra header text; may be NULL */
  trv_coordinates cd;         /* atoms */
  trv_sequence seq;           /* residues and chains */
  GString *header;            /* header text of the model file; may be NULL */
  GHashTable *extra_data;     /* per-model data (<tarvesse/model_data.h>) */
  trv_array1 charge;          /* float: partial charge */
  trv_array1 vx, vy, vz;      /* float: velocity */
  trv_array1 dvx, dvy, dvz;   /* float: derivative of the objective function */
  trv_array1 iatta;           /* int: atom class in the attached group restraints; 0 none */
  trv_array1 iatttyp;         /* int: atom type; 0 for pseudo atoms */
  trv_array3 idihres;         /* int (1:4, 1:9, residue): atoms of dihedral type t of a residue */
  trv_array1 natngh;          /* int: neighbour count of the pair list */
  trv_array2 iss;             /* int (1:2, pair): residues of each disulfide, lower first */
  trv_pseudo_atoms psd;
  unsigned char opaque_pairs[280];
  trv_intcoor intcoor;
  trv_array2 scaln;           /* float (group, step): schedule scale factors */
  int32_t method[50];         /* schedule: method code of each step */
  int32_t rsrrng[50][2];      /* schedule: residue-span range of each step */
  int32_t nstep;              /* schedule steps */
  int32_t istep;              /* current step */
  trv_symmetry sym;           /* symmetry definition */
  trv_restraints rsr;         /* restraints */
  void *gprsr;                /* attached group restraints; not owned; NULL when none */
  trv_model_topology topo;
  trv_rigid_body *rigid_bodies; /* first rigid body; NULL when none */
  void *owner;                /* the caller's object given to trv_model_new */
  void *prev, *next;          /* live list of models */
} trv_model;

/* The switches of the atom-file readers (trv_io_data_new); set in place. */
typedef struct trv_io_data {
  int32_t read_hetatm;        /* logical: HETATM records that are not water */
  int32_t read_hydrogen;      /* logical: hydrogen atoms */
  int32_t read_water;         /* logical: water residues */
  int32_t convert_mse;        /* logical: selenomethionine read as methionine */
  int32_t hybrid36;           /* logical: residue numbers may be hybrid-36 */
  int32_t two_char_chain;     /* logical: chain identifiers from columns 21-22 */
  char **atom_dirs;           /* NULL-terminated directories searched for atom files; owned */
  void *prev, *next;          /* live list */
} trv_io_data;

/* The settings of the objective function (trv_energy_data_new); set in
 * place. Members marked derived are written by the evaluation set-up. */
typedef struct trv_energy_data {
  void *user_terms;              /* plug-in energy terms */
  void *simloc_cb;               /* local-similarity callback */
  void *distsimloc_cb;           /* distance-similarity callback */
  float lennard_jones_switch[2]; /* start and end of the Lennard-Jones switching window, Angstrom */
  float coulomb_switch[2];       /* start and end of the Coulomb switching window */
  float contact_shell;           /* cut-off of the pair list */
  float relative_dielectric;     /* relative dielectric constant */
  float radii_factor;            /* scale factor of the atom radii (0 at creation) */
  int32_t dynamic_pairs;         /* logical: keep a dynamic non-bonded pair list */
  int32_t dynamic_sphere;        /* logical: soft-sphere overlap term */
  int32_t dynamic_coulomb;       /* logical: Coulomb term */
  int32_t dynamic_lennard;       /* logical: Lennard-Jones term */
  int32_t dynamic_tarvesse;      /* logical: class-pair group-restraint term */
  int32_t reserved_switch;       /* logical: per-atom class term (group 32) */
  float update_dynamic;          /* largest atom shift before the pair list is rebuilt */
  int32_t nonbonded_sel_atoms;   /* 1: pairs need one selected atom, 2: both */
  int32_t covalent_cys;          /* logical: cysteine switch of the pair-list rebuild */
  int32_t excl_pairs[4];         /* logical: exclude 1-2, 1-3, 1-4 and the listed pairs */
  int32_t nlogn_use;             /* atom count above which cell sorting is used */
  int32_t max_grid_cells;        /* most grid cells cell sorting may use */
  float sphere_stdv;             /* standard deviation of the soft-sphere term */
  float coulomb_factor;          /* derived */
  float coulomb_sw1, coulomb_sw2; /* derived */
  float lennard_sw1, lennard_sw2; /* derived */
  float shift_since_update;      /* derived */
  float group_cutoff;            /* cut-off of the dynamic group-restraint term, Angstrom */
  int32_t counters[10];
  void *density;                 /* attached density map; not owned */
  void *saxs_list;               /* attached SAXS data sets */
  trv_array2 aij, bij;           /* float (atom type, atom type) */
  trv_array1 svdwcnt;            /* float: radius per atom type */
  void *prev, *next;             /* live list */
} trv_energy_data;

/* The template structure of an alignment entry
 * (trv_alignment_structure_get). Per-residue arrays run to the residue
 * capacity of the entry's sequence and are allocated together or not at
 * all: acc tells which. */
typedef struct trv_structure {
  int32_t struc_read;    /* logical: the structure has been read */
  int32_t lookup_flag;   /* logical: its atom file is looked up when read */
  trv_coordinates cd;    /* atoms */
  trv_array2 idihc;      /* int (residue, 1:9): class of each dihedral kind */
  trv_array1 imnchw;     /* int: main-chain class */
  trv_array1 idsta1;     /* int: per-residue tables */
  trv_array1 idsta2;
  trv_array1 neigh;      /* int: number of neighbours */
  trv_array2 ineigh;     /* int (1:50, residue): neighbour residues */
  trv_array1 isstruc;    /* int: secondary-structure code */
  trv_array2 dih;        /* float (residue, 1:9): dihedral angles, degrees */
  trv_array1 acc;        /* float: accessibility */
  trv_array1 curvn;      /* float: curvature, degrees */
} trv_structure;

/* The header and cache data of an alignment entry
 * (trv_alignment_alnsequence_get). C strings may be NULL. */
typedef struct trv_alnsequence {
  int32_t filled;             /* logical: a reader filled this entry */
  char *code;                 /* entry code */
  char *found_file;           /* path under which the atom file was found */
  char *atom_file;            /* atom file named in the entry header */
  char *cache_file[6];        /* found path of each cached data kind */
  char cache_res[6][2][14];   /* first and last residue of each kind */
  char cache_chain[6][2][20]; /* their chains */
} trv_alnsequence;

/* An alignment (trv_alignment_new): positions are the first dimension of
 * the per-entry arrays, entries the second. */
typedef struct trv_alignment {
  int32_t nseq;               /* entries */
  int32_t maxseq;             /* entry capacity */
  int32_t naln;               /* positions */
  int32_t maxaln;             /* position capacity */
  int32_t ncomment;           /* comment lines */
  int32_t maxcomment;         /* comment-line capacity */
  trv_array2 ialn;            /* int (position, entry): residue, 0 for a gap */
  trv_array1 fix_position;    /* int8: level per position; optional */
  trv_array2 iconf;           /* int (position, entry): prediction confidence; optional */
  trv_array2 pred_ss;         /* text 1 (position, entry): predicted secondary structure; with iconf */
  trv_array2 invaln;          /* int (residue, entry): position of each residue */
  trv_array2 caln;            /* text 1 (position, entry): one-letter code or gap */
  trv_array1 comment;         /* text 80: comment lines */
  trv_array1 alnacc;          /* float: one value per position */
  trv_array2 prof;            /* float (position, 1:4): structural profile */
  trv_array1 struc;           /* trv_structure per entry slot */
  trv_array1 seq;             /* trv_sequence per entry slot */
  trv_array1 alnseq;          /* trv_alnsequence per entry slot */
  trv_array2 fractglsim;      /* float (entry, entry): pair identities; optional */
  void *owner;                /* the caller's object given to trv_alignment_new */
  void *prev, *next;          /* live list */
} trv_alignment;

/* A SAXS data set (trv_saxsdata_new, set up by trv_saxs_ini): the s grid
 * and its weights, the model and measured profiles, the distance
 * distributions, the form factors and the fit results. Arrays are 1-based
 * along s (1..maxns, the first ns in use) and along P(r) bins. */
typedef struct trv_saxsdata {
  int32_t ns;                 /* s points in use */
  int32_t maxns;              /* length of the s-indexed arrays */
  int32_t natomtyp;           /* form-factor types */
  int32_t reserved_count;
  double s_max, s_min;        /* grid ends, 1/Angstrom */
  double ds;                  /* grid step */
  double s_low, s_hi;         /* band used for fitting */
  double s_hybrid;            /* switch point of the "hybrid" weights */
  double norm;                /* weighted norm of the measured profile */
  double scale;               /* fitted scale factor */
  double offset;              /* fitted additive constant */
  double rolloff_a, rolloff_b; /* fitted Gaussian roll-off */
  double chi;                 /* last chi */
  double rho_solv;            /* solvent electron density, e/Angstrom^3 */
  double dr;                  /* bin width of the model P(r) */
  double dr_exp;              /* spacing of the measured P(r) grid */
  int32_t nr_exp;             /* points of the measured P(r) grid */
  int32_t lookup_density;     /* table entries per unit of s r */
  double lookup_step;         /* argument step of the tables */
  trv_array1 atmindx;         /* int per model atom: form-factor row, 0 none */
  trv_array1 s;               /* double: scattering vectors */
  trv_array1 w_s;             /* double: weights */
  trv_array1 intensity;       /* double: model profile */
  trv_array1 p_r;             /* double (nr): model P(r), bin k at (k - 1) dr */
  trv_array2 formfactor;      /* double (natomtyp + 1, maxns) */
  trv_array1 isaxsatm;        /* int: 1-based scattering atoms, caller's order */
  int32_t nsaxsatm;           /* entries of isaxsatm in use */
  int32_t nr;                 /* P(r) bins */
  trv_array1 int_exp, sigma_exp;   /* double: measured profile and errors */
  trv_array1 p_r_exp, r_exp, p_r_sig, p_r_resamp; /* double (nr_exp) */
  int32_t use_lookup, use_offset, use_rolloff, use_conv, mixflag, smooth_pr; /* logicals */
  trv_array1 sinc_lookup, cos_lookup; /* double: tables */
  void *prev, *next;          /* live list */
  char reserved_text[600];
  char spaceflag[600];        /* "reciprocal" or "real", blank-padded */
  char represtyp[600];        /* "CA", "allh" or "heav" */
  char wswitch[600];          /* "unity", "sq" or "hybrid" */
  char formfactor_file[600];
} trv_saxsdata;

/* A node of the SAXS list of an energy_data (its member saxs_list). */
typedef struct trv_saxsdata_pt {
  trv_saxsdata *saxs;         /* the listed record; not owned */
  struct trv_saxsdata_pt *next;
} trv_saxsdata_pt;

TRV_END_C

#endif
