/* The restraints family through the C interface, as the embedding
 * extension uses it: adding restraints field by field, splines and their
 * parameter arrays, clearing, restraints files, picking and editing,
 * items named by atom ids, and conversion to splines.
 *
 * tests/data/pdb/pdb.tripeptide: chain A ALA GLY SER, 15 atoms (ALA N CA
 * C O CB 1-5, GLY N CA C O 6-9, SER N CA C O CB OG 10-15);
 * pdb.tripeptide_reordered: the same with CA and N of residue 1 swapped.
 * tests/data/restraints/rsr.tripeptide: one record of each kind (a
 * parameter array, a distance restraint, a spline restraint in that array,
 * an excluded pair, a symmetry segment, a pseudo atom, a rigid body);
 * rsr.tripeptide.bad_lowercase_record: a lower-case "r" line after its
 * pseudo atom. */
#include "harness.h"

#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Sizes the helpers share. Each atom id handed to trv_restraints_top_add takes exactly id_width
   characters, space padded. The block built by top_add holds at most four ids. */
enum {
  tripeptide_atoms = 15,
  physical_groups = 39, /* the physical restraint groups of trvlib/features.lib */
  id_width = 8
};

/* Set once in main before any test runs; every model read and the spline conversion use them. */
static void *libs;
static void *io;

static trv_model *as_model(void *handle) { return (trv_model *)handle; }
/* The restraint set is a field of the model, so the pointer stays valid until trv_model_free and
   sees every change the model's commands make. */
static trv_restraints *rsr_of(void *model) { return &as_model(model)->rsr; }

/* A new model read from tests/data/<relative>. */
static void *read_tripeptide(const char *relative)
{
  char *path = harness_data_path(relative);
  void *model = harness_read_model(libs, io, path);
  /* Checking the atom count catches a wrong data file before any test relies on the fixed atom
     numbering 1-15. */
  HARNESS_CHECK_INT(as_model(model)->cd.natm, tripeptide_atoms);
  g_free(path);
  return model;
}

static void *new_tripeptide(void) { return read_tripeptide("pdb/pdb.tripeptide"); }

/* *ierr of trv_restraints_read from `path`. */
static int read_restraints(void *model, const char *path)
{
  trv_file *fh = trv_file_open(path, "r");
  HARNESS_CHECK(fh != NULL);
  /* -1 marks a file that could not be opened, kept apart from the 0 and 1 that trv_restraints_read
     writes; ierr starts at -1 for the same reason. The close status is not checked. */
  if (!fh) return -1;
  int ierr = -1, close_err = 0;
  trv_restraints_read(model, fh, &ierr);
  trv_file_close(fh, &close_err);
  return ierr;
}

static int read_restraints_data(void *model, const char *relative)
{
  char *path = harness_data_path(relative);
  const int ierr = read_restraints(model, path);
  g_free(path);
  return ierr;
}

/* The restraints file of `model` as a new text (g_free); *ierr of the
 * write in *ierr_out. */
static char *write_restraints(void *model, int *ierr_out)
{
  char *path = harness_temp_path("written.rsr");
  trv_file *fh = trv_file_open(path, "w");
  HARNESS_CHECK(fh != NULL);
  int ierr = -1, close_err = 0;
  if (fh) {
    trv_restraints_write(model, fh, &ierr);
    /* close_err starts as the write's status before it goes to trv_file_close. */
    close_err = ierr;
    trv_file_close(fh, &close_err);
  }
  if (ierr_out) *ierr_out = ierr;
  /* The file is read back only after a successful write, so a failed write returns NULL and the
     caller's g_free of NULL is harmless. */
  char *text = ierr == 0 ? harness_read_file(path) : NULL;
  g_free(path);
  return text;
}

/* Word w (1-based) of the integer block of restraint i (1-based). */
static int block_word(const trv_restraints *r, int i, int w)
{
  /* ispec holds the 1-based start of each restraint's block in itcsr, so both 1-based indices are
     shifted. For example, if ispec[0] is 1, word 3 of restraint 1 is itcsr[2]. The expected blocks
     in the tests match form, modality, group, type, atom count, parameter count and feature count
     in words 1 to 7. */
  return trv_int1_get(&r->itcsr, trv_int1_get(&r->ispec, i - 1) - 1 + w - 1);
}
/* Atom k (1-based) of restraint i. */
static int restraint_atom(const trv_restraints *r, int i, int k)
{
  /* iatm holds the 1-based start of each restraint's atoms in indatm; the lookup shifts it the
     same way as block_word. */
  return trv_int1_get(&r->indatm, trv_int1_get(&r->iatm, i - 1) - 1 + k - 1);
}
/* Parameter k (1-based) of restraint i. */
static float restraint_param(const trv_restraints *r, int i, int k)
{
  /* ipcsr holds the 1-based start of each restraint's parameters in pcsr. */
  return trv_float1_get(&r->pcsr, trv_int1_get(&r->ipcsr, i - 1) - 1 + k - 1);
}
/* Parameter array k (1-based). */
static const trv_realvec *parameter_array(const trv_restraints *r, int k)
{
  const char *base = (const char *)r->arrays.desc.base;
  /* The stride is added to a char pointer, so it counts bytes, and the lower bound lets k keep the
     array's own numbering. With lower bound 1, array 1 is at base itself. */
  return (const trv_realvec *)(base + (k - r->arrays.dim[0].lower) * r->arrays.dim[0].stride);
}

/* A restraint as trv_restraints_add takes it; counts of -1 mean "as many
 * as the array holds". */
typedef struct added {
  int form, group;
  int types[2], ntypes;
  int modalities[2], nmodalities;
  int atoms_per_feature[2], nfeat;
  /* Eight atoms and 32 parameters are the most a case can carry. The open spline uses 16 of the
     parameters, the binormal 8 atoms. */
  int atoms[8], natoms;
  float params[32];
  int nparams;
} added;

static int add(void *model, const added *a, int separate, int *array_number)
{
  /* number starts at -1 so the tests can see that the call always writes it. The refused cases
     expect 0, as does an add that makes no array. */
  int ierr = -1, number = -1;
  /* A zero count passes NULL rather than the struct's array, so the interface sees the field as
     absent, not as a zero-length buffer. */
  trv_restraints_add(rsr_of(model), a->form, a->group, a->ntypes ? a->types : NULL, a->ntypes,
                     a->nmodalities ? a->modalities : NULL, a->nmodalities, a->nfeat ? a->atoms_per_feature : NULL,
                     a->nfeat, a->natoms ? a->atoms : NULL, a->natoms, a->nparams ? a->params : NULL, a->nparams,
                     separate, &number, &ierr);
  if (array_number) *array_number = number;
  return ierr;
}

static added distance(int i, int j)
{
  /* Form 3, group 1, one feature of type 1 with modality 0 on atoms i and j, and two parameters.
     The written file shows these as 1.5300 and 0.1000. */
  const added a = {3, 1, {1}, 1, {0}, 1, {2}, 1, {i, j}, 2, {1.53f, 0.1f}, 2};
  return a;
}

static void add_distance(void *model, int i, int j)
{
  const added a = distance(i, j);
  HARNESS_CHECK_INT(add(model, &a, 0, NULL), 0);
}

/* A restraint as trv_restraints_get hands it back. */
typedef struct fetched {
  int ierr, group;
  int *modalities, nmodalities, *atoms, natoms, *types, ntypes;
  float *params;
  int nparams;
} fetched;

static fetched get(void *model, int index)
{
  fetched f;
  /* Filling with 0x7f bytes makes every int 0x7f7f7f7f and every pointer non-null. An output the
     call fails to write then shows up as a wrong value rather than a plausible 0 or NULL. */
  memset(&f, 0x7f, sizeof f); /* every output must be written */
  trv_restraints_get(rsr_of(model), index, &f.group, &f.modalities, &f.nmodalities, &f.atoms, &f.natoms, &f.types,
                     &f.ntypes, &f.params, &f.nparams, &f.ierr);
  return f;
}

static void free_fetched(fetched *f)
{
  g_free(f->modalities);
  g_free(f->atoms);
  g_free(f->types);
  g_free(f->params);
}

static int same_ints(const int *a, int na, const int *b, int nb)
{
  /* Zero counts match whatever the pointers hold. Otherwise a must be non-null and match b element
     for element. */
  return na == nb && (na == 0 || (a && memcmp(a, b, sizeof(int) * (size_t)na) == 0));
}

/* Restraint `index` reads back with these fields; parameters to 1e-6. */
static void check_get(void *model, int index, int group, const int *modalities, const int *types, int nfeat,
                      const int *atoms, int natoms, const float *params, int nparams)
{
  fetched f = get(model, index);
  HARNESS_CHECK_INT(f.ierr, 0);
  HARNESS_CHECK_INT(f.group, group);
  /* Modalities and types are compared over nfeat entries each, one per feature. */
  HARNESS_CHECK(same_ints(f.modalities, f.nmodalities, modalities, nfeat));
  HARNESS_CHECK(same_ints(f.types, f.ntypes, types, nfeat));
  HARNESS_CHECK(same_ints(f.atoms, f.natoms, atoms, natoms));
  HARNESS_CHECK_INT(f.nparams, nparams);
  /* Bounded by both counts, so a wrong parameter count is reported without reading past either
     array. */
  for (int k = 0; k < nparams && k < f.nparams; ++k) HARNESS_CHECK_FLOAT(f.params[k], params[k], 1e-6);
  free_fetched(&f);
}

/* An index outside the set: 214 with the index and the last index, and
 * nothing handed back. */
static void check_get_refused(void *model, int index, const char *text)
{
  /* The log is cleared first, so the range text found below can only come from this call. No free
     follows, because a refused get hands back only NULL pointers. */
  harness_log_clear();
  fetched f = get(model, index);
  HARNESS_CHECK_INT(f.ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
  HARNESS_CHECK(harness_log_contains(text));
  HARNESS_CHECK(f.modalities == NULL && f.atoms == NULL && f.types == NULL && f.params == NULL);
  HARNESS_CHECK(f.group == 0 && f.nmodalities == 0 && f.natoms == 0 && f.ntypes == 0 && f.nparams == 0);
}

/* Modality 0 and feature type 1 (distance) of a one-feature restraint. */
static const int modality_0[] = {0}, distance_type[] = {1};

/* The counts that an add or a failed command may change. */
typedef struct counts {
  int ncsr, npick, nitcsr, nindatm, npcsr, narrays, nexcl;
} counts;

static counts counts_of(void *model)
{
  const trv_restraints *r = rsr_of(model);
  const counts c = {r->ncsr, r->npick, r->nitcsr, r->nindatm, r->npcsr, r->narrays, r->nexcl};
  return c;
}

/* All seven fields are int, so the struct has no padding and memcmp compares just the counts. */
static int same_counts(counts a, counts b) { return memcmp(&a, &b, sizeof a) == 0; }

/* ---- Adding ------------------------------------------------------------------------------ */

static void a_distance_is_added_and_written(void)
{
  void *model = new_tripeptide();
  const trv_restraints *r = rsr_of(model);
  int number = -1;
  const added a = distance(5, 9);
  HARNESS_CHECK_INT(add(model, &a, 0, &number), 0);
  /* With separate 0 no parameter array is made, so the array number comes back 0. */
  HARNESS_CHECK_INT(number, 0);
  HARNESS_CHECK_INT(r->ncsr, 1);
  HARNESS_CHECK_INT(r->npick, 1);
  /* indcsr lists picked restraints by 1-based index; a newly added restraint is picked at once. */
  HARNESS_CHECK_INT(trv_int1_get(&r->indcsr, 0), 1);
  /* Form 3, modality 0, group 1, type 1, 2 atoms, 2 parameters, 1 feature. */
  static const int block[7] = {3, 0, 1, 1, 2, 2, 1};
  for (int w = 1; w <= 7; ++w) HARNESS_CHECK_INT(block_word(r, 1, w), block[w - 1]);
  static const int pair[] = {5, 9};
  check_get(model, 0, 1, modality_0, distance_type, 1, pair, 2, a.params, 2);
  /* With one restraint the valid indices are 0 to 0, so both -1 and 1 fall outside, and the log
     reports the index and the last valid one. */
  check_get_refused(model, -1, "Index      -1 is outside the range       0 to       0");
  check_get_refused(model, 1, "Index       1 is outside the range       0 to       0");

  int ierr = -1;
  char *text = write_restraints(model, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  /* A header line, then one R record holding the block words, the atoms and the parameters. */
  HARNESS_CHECK_STR(text, "TARVESSE5 VERSION: TARVESSE FORMAT\n"
                          "R    3   0   1   1   2   2   1     5     9       1.5300    0.1000 \n");
  g_free(text);

  /* A binormal keeps both features' modalities and types. */
  const added binormal = {9, 3, {3, 3}, 2, {1, 1}, 2, {4, 4}, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 8,
                          {1, 1, 0, 0, 0.3f, 0.3f}, 6};
  HARNESS_CHECK_INT(add(model, &binormal, 0, NULL), 0);
  HARNESS_CHECK_INT(r->ncsr, 2);
  /* The first seven words follow the distance's layout, with form 9, modality 1, group 3, type 3,
     8 atoms, 6 parameters and 2 features. Three more words follow for the second feature. */
  static const int binormal_block[10] = {9, 1, 3, 3, 8, 6, 2, 1, 3, 4};
  for (int w = 1; w <= 10; ++w) HARNESS_CHECK_INT(block_word(r, 2, w), binormal_block[w - 1]);
  static const int ones[] = {1, 1}, dihedrals[] = {3, 3};
  check_get(model, 1, 3, ones, dihedrals, 2, binormal.atoms, 8, binormal.params, 6);
  HARNESS_EXPECT_NO_ERROR();
  trv_model_free(model);
}

static void bad_restraints_add_nothing(void)
{
  static const struct {
    const char *what;
    added restraint;
    int separate, error_class, number;
  } cases[] = {
      {"atoms per feature sum to 3, 2 atoms", {3, 1, {1}, 1, {0}, 1, {3}, 1, {5, 9}, 2, {1.5f, 0.1f}, 2}, 0,
       TRV_VALUE_ERROR, 691},
      {"no features, every count 0, no arrays", {3, 1, {0}, 0, {0}, 0, {0}, 0, {0}, 0, {0}, 0}, 0, TRV_VALUE_ERROR,
       691},
      {"a negative parameter count", {3, 1, {1}, 1, {0}, 1, {2}, 1, {5, 9}, 2, {1.5f}, -1}, 0, TRV_VALUE_ERROR, 691},
      {"a negative atom count", {3, 1, {1}, 1, {0}, 1, {0}, 1, {0}, -2, {1.5f, 0.1f}, 2}, 0, TRV_VALUE_ERROR, 691},
      {"more feature types than features", {3, 1, {1, 1}, 2, {0}, 1, {2}, 1, {5, 9}, 2, {1.5f, 0.1f}, 2}, 0,
       TRV_VALUE_ERROR, 691},
      {"a harmonic with two features", {3, 1, {1, 1}, 2, {0, 0}, 2, {2, 2}, 2, {1, 2, 3, 4}, 4, {1.5f, 0.1f}, 2}, 0,
       TRV_VALUE_ERROR, 691},
      {"a binormal with one feature", {9, 1, {3}, 1, {1}, 1, {4}, 1, {1, 2, 3, 4}, 4, {1, 1, 0, 0, 0.3f, 0.3f}, 6}, 0,
       TRV_VALUE_ERROR, 691},
      {"a distance on one atom", {3, 1, {1}, 1, {0}, 1, {1}, 1, {5}, 1, {1.5f, 0.1f}, 2}, 0, TRV_VALUE_ERROR, 691},
      {"a dihedral on three atoms", {3, 1, {3}, 1, {0}, 1, {3}, 1, {1, 2, 3}, 3, {1.5f, 0.1f}, 2}, 0, TRV_VALUE_ERROR,
       691},
      {"a harmonic moved to an array", {3, 1, {1}, 1, {0}, 1, {2}, 1, {5, 9}, 2, {1.5f, 0.1f}, 2}, 1, TRV_VALUE_ERROR,
       692},
      {"atom 0", {3, 1, {1}, 1, {0}, 1, {2}, 1, {0, 9}, 2, {1.5f, 0.1f}, 2}, 0, TRV_VALUE_ERROR, 333},
      {"an atom above the atoms", {3, 1, {1}, 1, {0}, 1, {2}, 1, {5, tripeptide_atoms + 1}, 2, {1.5f, 0.1f}, 2}, 0,
       TRV_VALUE_ERROR, 333},
      {"an unknown group", {3, physical_groups + 1, {1}, 1, {0}, 1, {2}, 1, {5, 9}, 2, {1.5f, 0.1f}, 2}, 0,
       TRV_VALUE_ERROR, 311},
  };
  /* One valid restraint goes in first, so the counts are not all zero and a refused add must leave
     them exactly as they were. */
  void *model = new_tripeptide();
  add_distance(model, 1, 2);
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    harness_log_clear();
    const counts before = counts_of(model);
    int number = -1;
    const int ierr = add(model, &cases[k].restraint, cases[k].separate, &number);
    /* The case name is printed only when the case fails, to say which table row broke. */
    if (ierr != 1 || harness_log_count(cases[k].number) != 1) fprintf(stderr, "case: %s\n", cases[k].what);
    HARNESS_CHECK_INT(ierr, 1);
    /* Even a refused add writes 0 to the array number, replacing the -1 that add starts with. */
    HARNESS_CHECK_INT(number, 0);
    HARNESS_CHECK_INT(harness_log_count(cases[k].number), 1);
    HARNESS_EXPECT_ERROR(cases[k].error_class, cases[k].number);
    HARNESS_CHECK(same_counts(counts_of(model), before));
  }
  trv_model_free(model);
}

/* ---- Splines and parameter arrays ------------------------------------------------------- */

/* An open one-feature spline of 10 points from 0 to 9, spacing 1, values 2x. */
static added open_spline(void)
{
  /* Parameters 1 to 6 are the grid header (0, 0, 9, 1, then two zeros). The ten grid values
     follow, so nparams is 6 + 10 = 16, and the modality 10 is the point count. */
  added a = {10, 1, {1}, 1, {10}, 1, {2}, 1, {1, 10}, 2, {0, 0, 9, 1, 0, 0}, 16};
  for (int x = 0; x < 10; ++x) a.params[6 + x] = 2.0f * (float)x;
  return a;
}

/* The 26 values of the precomputed spline at `values`. */
static void check_precomputed_spline(const float *values)
{
  /* After precomputation parameters 5 and 6 hold 2, the line's slope. The ten grid values stay
     exact, and the ten values after them are 0 for a straight line. */
  HARNESS_CHECK_FLOAT(values[4], 2.0, 1e-5);
  HARNESS_CHECK_FLOAT(values[5], 2.0, 1e-5);
  for (int x = 0; x < 10; ++x) HARNESS_CHECK_FLOAT(values[6 + x], 2.0 * x, 0.0);
  for (int k = 16; k < 26; ++k) HARNESS_CHECK_FLOAT(values[k], 0.0, 1e-5);
}

static void splines_keep_their_values_in_the_record_or_an_array(void)
{
  void *model = new_tripeptide();
  const trv_restraints *r = rsr_of(model);
  const added spline = open_spline();

  /* In its parameters: the derivative values follow the grid values. */
  int number = -1;
  HARNESS_CHECK_INT(add(model, &spline, 0, &number), 0);
  HARNESS_CHECK_INT(number, 0);
  /* Word 6 grows from 16 to 26 = 6 + 10 grid values + 10 derivative values. */
  HARNESS_CHECK_INT(block_word(r, 1, 6), 26);
  float values[26];
  for (int k = 0; k < 26; ++k) values[k] = restraint_param(r, 1, k + 1);
  check_precomputed_spline(values);
  static const int ten[] = {10};
  /* A get hands back all 26 stored values, not the 16 that were passed in. */
  check_get(model, 0, 1, ten, distance_type, 1, spline.atoms, 2, values, 26);

  /* Moved to a new array: the record keeps the array's number. */
  trv_restraints_clear(model);
  /* npcsr is taken after the clear, which is checked to leave no arrays. */
  const int npcsr = r->npcsr;
  HARNESS_CHECK_INT(r->narrays, 0);
  HARNESS_CHECK_INT(add(model, &spline, 1, &number), 0);
  /* The first array made is number 1. The record's only parameter becomes that number, so word 6
     is 1 and pcsr grows by one. */
  HARNESS_CHECK_INT(number, 1);
  HARNESS_CHECK_INT(r->narrays, 1);
  HARNESS_CHECK_INT(block_word(r, 1, 6), 1);
  HARNESS_CHECK_FLOAT(restraint_param(r, 1, 1), 1.0, 0.0);
  HARNESS_CHECK_INT(r->npcsr, npcsr + 1);
  const trv_realvec *array = parameter_array(r, 1);
  HARNESS_CHECK_INT(array->size, 26);
  /* Guarded so that a wrongly sized array is reported without reading past it. */
  if (array->size == 26) check_precomputed_spline(trv_float1_pt((void *)&array->array));
  /* Get follows the record's reference and returns the 26 values from the array. */
  check_get(model, 0, 1, ten, distance_type, 1, spline.atoms, 2, values, 26);

  /* By reference: the array must exist. */
  static const struct {
    float reference;
    int ierr, number;
    const char *text;
  } references[] = {{1.0f, 0, 1, NULL},
                    {3.0f, 1, 0, "array       3 is outside 1 to       1"},
                    {0.0f, 1, 0, "array       0 is outside 1 to       1"}};
  for (size_t k = 0; k < sizeof references / sizeof references[0]; ++k) {
    harness_log_clear();
    const counts before = counts_of(model);
    /* One parameter naming an existing array is accepted and hands back that array's number.
       Numbers 3 and 0 lie outside the single array 1 to 1 and give 673 with the counts unchanged. */
    added by_reference = {10, 1, {1}, 1, {10}, 1, {2}, 1, {1, 10}, 2, {references[k].reference}, 1};
    HARNESS_CHECK_INT(add(model, &by_reference, 0, &number), references[k].ierr);
    HARNESS_CHECK_INT(number, references[k].number);
    if (references[k].text) {
      HARNESS_CHECK(harness_log_contains(references[k].text));
      HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 673);
      HARNESS_CHECK(same_counts(counts_of(model), before));
    }
  }

  /* Grids a spline cannot be computed on are refused, and the run goes on;
   * so is a periodic spline on a distance, which has no period (940). */
  static const struct {
    float kind, lower, upper, spacing;
    int points, number;
  } grids[] = {{-1.0f, 0.0f, 0.0f, 0.0f, 3, 689},
               {0.0f, 9.0f, 0.0f, -1.0f, 10, 688},
               {0.0f, 0.0f, 0.0f, 1.0f, 1, 688},
               {-1.0f, 0.0f, 1.0f, 0.25f, 4, 940}};
  for (size_t k = 0; k < sizeof grids / sizeof grids[0]; ++k) {
    harness_log_clear();
    const counts before = counts_of(model);
    /* nparams is 6 plus the point count, so only the grid header makes each case bad. Each refusal
       is logged once under its own number and adds nothing. */
    added bad = {10, 1, {1}, 1, {grids[k].points}, 1, {2}, 1, {1, 10}, 2,
                 {grids[k].kind, grids[k].lower, grids[k].upper, grids[k].spacing, 0, 0}, 6 + grids[k].points};
    HARNESS_CHECK_INT(add(model, &bad, 0, &number), 1);
    HARNESS_CHECK_INT(harness_log_count(grids[k].number), 1);
    HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, grids[k].number);
    HARNESS_CHECK(same_counts(counts_of(model), before));
  }
  trv_model_free(model);
}

/* ---- Clearing ------------------------------------------------------------------------------ */

static void clearing_empties_the_set_but_keeps_the_block_pool(void)
{
  void *model = new_tripeptide();
  trv_model *m = as_model(model);
  const trv_restraints *r = rsr_of(model);
  /* The data file has one record of each kind, giving two restraints, one array, one excluded
     pair, one pseudo atom, one symmetry segment and a rigid body. */
  HARNESS_CHECK_INT(read_restraints_data(model, "restraints/rsr.tripeptide"), 0);
  HARNESS_CHECK(r->ncsr == 2 && r->narrays == 1 && r->nexcl == 1 && m->psd.npsd == 1 && m->sym.nsegsym == 1);
  HARNESS_CHECK(m->rigid_bodies != NULL);
  /* Taken before the clear, to show that the block pool itcsr keeps its length. */
  const int nitcsr = r->nitcsr;

  trv_restraints_clear(model);
  /* Restraints, picks, exclusions, arrays, atom and parameter lists, pseudo atoms and symmetry all
     drop to zero. */
  const int zeros[] = {r->ncsr, r->npick, r->nexcl, r->narrays, r->nindatm, r->npcsr, m->psd.npsd, m->psd.nindpsd,
                       m->sym.natmsym, m->sym.nsegsym};
  for (size_t k = 0; k < sizeof zeros / sizeof zeros[0]; ++k) HARNESS_CHECK_INT(zeros[k], 0);
  HARNESS_CHECK(m->rigid_bodies == NULL);
  /* The pseudo atom from the file is gone, so the model is back to its 15 atoms. */
  HARNESS_CHECK_INT(m->cd.natmtot, tripeptide_atoms);
  HARNESS_CHECK_INT(r->nitcsr, nitcsr);
  /* With no restraints the range becomes 0 to -1. */
  check_get_refused(model, 0, "Index       0 is outside the range       0 to      -1");

  add_distance(model, 5, 9);
  /* The new block starts right after the kept pool, at nitcsr + 1, rather than reusing old blocks. */
  HARNESS_CHECK_INT(trv_int1_get(&r->ispec, 0), nitcsr + 1);
  static const int pair[] = {5, 9};
  static const float params[] = {1.53f, 0.1f};
  check_get(model, 0, 1, modality_0, distance_type, 1, pair, 2, params, 2);
  /* The written file equals the one from a fresh model, so the kept pool does not reach the
     output. */
  char *text = write_restraints(model, NULL);
  HARNESS_CHECK_STR(text, "TARVESSE5 VERSION: TARVESSE FORMAT\n"
                          "R    3   0   1   1   2   2   1     5     9       1.5300    0.1000 \n");
  g_free(text);
  trv_model_free(model);
}

/* ---- Files --------------------------------------------------------------------------------- */

/* A block of `n` atom ids of id_width characters each. */
static void id_block(char *block, const char *const *ids, int n)
{
  /* The block is not terminated. Each id must fit in id_width characters, and the remainder of its
     slot stays spaces. */
  memset(block, ' ', (size_t)(n * id_width));
  for (int k = 0; k < n; ++k) memcpy(block + k * id_width, ids[k], strlen(ids[k]));
}

static int top_add(void *model, const float *values, int n_values, const char *const *ids, int nids, int width)
{
  char block[4 * id_width];
  id_block(block, ids, nids);
  int ierr = -1;
  /* The id count and the width go along with the block because the block has no separators or
     terminator. A restraint's values include its block words as floats, as the harmonic case in
     items_named_by_atom_ids shows. */
  trv_restraints_top_add(model, values, n_values, block, width, nids, &ierr);
  return ierr;
}

/* The name of atom `atom` (1-based) of a model. */
static void atom_name(void *model, int atom, char out[8])
{
  /* The atom number is 1-based; the name table is read 0-based. */
  harness_text_at(&as_model(model)->cd.atmnam, atom - 1, out, 8);
}

/* Atom natm + 1 is a pseudo atom in residue 1. */
static void check_placed_pseudo_atom(void *model)
{
  const trv_model *m = as_model(model);
  char name[8];
  HARNESS_CHECK_INT(m->cd.natmtot, tripeptide_atoms + 1);
  atom_name(model, tripeptide_atoms + 1, name);
  HARNESS_CHECK_STR(name, "PSD");
  /* Index tripeptide_atoms is the 0-based slot of atom 16, the pseudo atom, which belongs to
     residue 1. */
  HARNESS_CHECK_INT(trv_int1_get(&m->cd.iresatm, tripeptide_atoms), 1);
}

/* Picking over every atom, pseudo atoms included: the energy selection
 * must cover them. */
static void pick_everything(void *model)
{
  /* natmtot counts pseudo atoms as well. Every group's filter value is -999, and the span 0 to
     99999 matches the span used elsewhere. */
  const int natm = as_model(model)->cd.natmtot;
  int atoms[64];
  for (int k = 0; k < natm && k < 64; ++k) atoms[k] = k + 1;
  float filter[physical_groups];
  for (int g = 0; g < physical_groups; ++g) filter[g] = -999.0f;
  const int span[2] = {0, 99999};
  int ierr = -1;
  trv_restraints_pick(model, atoms, natm, span, 1, filter, physical_groups, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
}

static void files_read_back_and_place_pseudo_atoms(void)
{
  /* Written, read into a fresh model and written again: the same file. */
  void *model = new_tripeptide();
  add_distance(model, 5, 9);
  const added spline = open_spline();
  HARNESS_CHECK_INT(add(model, &spline, 1, NULL), 0);
  static const char *const pair[] = {"CA:2", "CA:1"}, *const defining[] = {"N:1", "CA:1"};
  /* The pseudo atom's first value, 16, numbers the atom it creates after the 15 real ones. */
  const float exclusion[] = {0}, pseudo[] = {tripeptide_atoms + 1, 1, 2};
  HARNESS_CHECK_INT(top_add(model, exclusion, 1, pair, 2, id_width), 0);
  HARNESS_CHECK_INT(top_add(model, pseudo, 3, defining, 2, id_width), 0);
  char *first = write_restraints(model, NULL);
  /* An empty file is written if the first write failed, so the read still runs and the comparison
     reports the difference. */
  char *path = harness_write_temp("first.rsr", first ? first : "", first ? strlen(first) : 0);
  void *again = new_tripeptide();
  HARNESS_CHECK_INT(read_restraints(again, path), 0);
  char *second = write_restraints(again, NULL);
  HARNESS_CHECK_STR(second, first);
  /* One array record, two restraints (the distance and the spline), one exclusion and one pseudo
     atom. */
  HARNESS_CHECK_INT(harness_count_records(first, "A "), 1);
  HARNESS_CHECK_INT(harness_count_records(first, "R "), 2);
  HARNESS_CHECK_INT(harness_count_records(first, "E "), 1);
  HARNESS_CHECK_INT(harness_count_records(first, "P "), 1);
  check_placed_pseudo_atom(again);
  g_free(first);
  g_free(second);
  g_free(path);
  trv_model_free(again);
  trv_model_free(model);

  /* Every record kind; the "P" record places its pseudo atom. */
  model = new_tripeptide();
  HARNESS_CHECK_INT(read_restraints_data(model, "restraints/rsr.tripeptide"), 0);
  check_placed_pseudo_atom(model);
  /* Both restraints of the file are picked after reading. */
  HARNESS_CHECK_INT(rsr_of(model)->npick, 2);
  trv_model_free(model);

  /* The records before a bad line stay, and the pseudo atom is placed. */
  model = new_tripeptide();
  harness_log_clear();
  /* A lower-case record line is refused with 305. The records before it, including the pseudo
     atom, stay, and picking over all 16 atoms still succeeds. */
  HARNESS_CHECK_INT(read_restraints_data(model, "restraints/rsr.tripeptide.bad_lowercase_record"), 1);
  HARNESS_EXPECT_ERROR(TRV_FILE_FORMAT_ERROR, 305);
  HARNESS_CHECK_INT(as_model(model)->psd.npsd, 1);
  check_placed_pseudo_atom(model);
  pick_everything(model);
  trv_model_free(model);

  /* A model without atoms is refused. */
  model = trv_model_new(NULL);
  harness_log_clear();
  /* Both reading and writing refuse a model with no atoms with 582, and the log names the routine. */
  HARNESS_CHECK_INT(read_restraints_data(model, "restraints/rsr.tripeptide"), 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  HARNESS_CHECK(harness_log_contains("trv_res"));
  int ierr = -1;
  char *none = write_restraints(model, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_CHECK(none == NULL);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  trv_model_free(model);
}

static void damaged_files_fail_cleanly(void)
{
  char *path = harness_data_path("restraints/rsr.tripeptide");
  char *text = harness_read_file(path);
  HARNESS_CHECK(text != NULL);
  if (!text) {
    g_free(path);
    return;
  }
  /* CRLF line ends read like LF. */
  GString *crlf = g_string_new(NULL);
  /* A carriage return goes before every line feed, so every line ends in CRLF. */
  for (const char *c = text; *c; ++c) {
    if (*c == '\n') g_string_append_c(crlf, '\r');
    g_string_append_c(crlf, *c);
  }
  static const char binary[] = "R\x01\x02\x03\xff\xfe 3 0\n\x7f\x80garbage\n";
  /* Cut in the middle of the distance restraint's line. */
  const char *distance_line = strstr(text, "R    3");
  /* 20 characters into the distance line. If the line is not found the cut is 0 and the file is
     empty, which must also fail. */
  const size_t cut = distance_line ? (size_t)(distance_line - text) + 20 : 0;
  const struct {
    const char *name, *content;
    size_t length;
    int ierr;
  } files[] = {
      {"crlf.rsr", crlf->str, crlf->len, 0},
      {"truncated.rsr", text, cut, 1},
      {"binary.rsr", binary, sizeof binary - 1, 1},
  };
  for (size_t k = 0; k < sizeof files / sizeof files[0]; ++k) {
    void *model = new_tripeptide();
    char *file = harness_write_temp(files[k].name, files[k].content, files[k].length);
    HARNESS_CHECK_INT(read_restraints(model, file), files[k].ierr);
    /* Only the CRLF copy is expected to load both restraints. After every read, picking checks
       that the model is still usable. */
    if (files[k].ierr == 0) HARNESS_CHECK_INT(rsr_of(model)->ncsr, 2);
    pick_everything(model);
    g_free(file);
    trv_model_free(model);
  }
  /* The failing reads leave an error set, which is cleared so the final no-error check in main
     passes. */
  trv_error_clear();
  g_string_free(crlf, TRUE);
  g_free(text);
  g_free(path);
}

/* ---- Picking and editing ------------------------------------------------------------------ */

/* A model with the picked distance restraints (1, 2), (3, 4), (5, 6). */
static void *three_distances(void)
{
  void *model = new_tripeptide();
  /* Pairs (1, 2), (3, 4) and (5, 6); each add also picks its restraint. */
  for (int k = 0; k < 3; ++k) add_distance(model, 2 * k + 1, 2 * k + 2);
  return model;
}

static void check_picked(const trv_restraints *r, const int *expected, int n)
{
  HARNESS_CHECK_INT(r->npick, n);
  for (int k = 0; k < n && k < r->npick; ++k) HARNESS_CHECK_INT(trv_int1_get(&r->indcsr, k), expected[k]);
}

static void picking_and_unpicking(void)
{
  float filter[physical_groups];
  for (int g = 0; g < physical_groups; ++g) filter[g] = -999.0f;
  static const int four[] = {1, 2, 3, 4}, outside[] = {1, tripeptide_atoms + 1}, all3[] = {1, 2, 3};
  static const int first_two[] = {1, 2}, everything[] = {0, 99999}, narrow[] = {1, 5};

  /* Picking anew. */
  void *model = three_distances();
  trv_restraints *r = rsr_of(model);
  trv_restraints_unpick_all(r);
  HARNESS_CHECK_INT(r->npick, 0);
  int ierr = -1;
  /* Only restraints whose atoms all lie among 1-4 are picked, so (5, 6) is left out. The span
     passed in becomes the set's span_range. */
  trv_restraints_pick(model, four, 4, everything, 2, filter, physical_groups, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  check_picked(r, first_two, 2);
  HARNESS_CHECK(r->span_range[0] == 0 && r->span_range[1] == 99999);
  trv_model_free(model);

  /* A filter one value short changes nothing. */
  model = three_distances();
  r = rsr_of(model);
  /* A span of 7 to 8 marks whether the refused pick touches it. */
  r->span_range[0] = 7;
  r->span_range[1] = 8;
  /* A filter of 38 values for 39 groups is refused with 683 before anything changes; the picks and
     the span stay as set. */
  trv_restraints_pick(model, four, 4, everything, 2, filter, physical_groups - 1, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 683);
  HARNESS_CHECK(harness_log_contains("restraints_filter"));
  check_picked(r, all3, 3);
  HARNESS_CHECK(r->span_range[0] == 7 && r->span_range[1] == 8);

  /* An atom outside the model: the range set before it stays. */
  trv_restraints_unpick_all(r);
  /* The span 1 to 5 is stored before atom 16 is found to lie outside, so it stays while the picks
     remain empty. */
  trv_restraints_pick(model, outside, 2, narrow, 2, filter, physical_groups, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 596);
  HARNESS_CHECK_INT(r->npick, 0);
  HARNESS_CHECK(r->span_range[0] == 1 && r->span_range[1] == 5);
  trv_model_free(model);

  /* Unpicking by atoms, then condensing. */
  model = three_distances();
  r = rsr_of(model);
  static const int pair[] = {4, 3}, kept[] = {1, 3}, condensed[] = {1, 2};
  harness_log_clear();
  /* The pair matches restraint 2 on atoms (3, 4) whatever the order. One 441 note is logged, and
     restraints 1 and 3 stay picked. */
  trv_restraints_unpick(model, pair, 2, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(harness_log_count(441), 1);
  check_picked(r, kept, 2);
  /* Removing the unpicked restraint renumbers the rest, so old restraint 3 becomes index 1
     (0-based) and the picks read 1, 2. */
  trv_restraints_remove_unpicked(r);
  HARNESS_CHECK_INT(harness_log_count(443), 1);
  HARNESS_CHECK_INT(r->ncsr, 2);
  check_picked(r, condensed, 2);
  static const int last_pair[] = {5, 6};
  static const float params[] = {1.53f, 0.1f};
  check_get(model, 1, 1, modality_0, distance_type, 1, last_pair, 2, params, 2);
  trv_model_free(model);

  /* A model without atoms. */
  model = trv_model_new(NULL);
  trv_restraints_pick(model, four, 4, everything, 2, filter, physical_groups, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  trv_restraints_unpick(model, pair, 2, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  trv_model_free(model);
}

static void redundant_cosine_dihedrals_are_unpicked(void)
{
  /* A cosine and a Gaussian dihedral on the same four atoms, the Gaussian listing them in reverse.
     As checked below, only the order cosine then Gaussian unpicks anything, namely the cosine,
     leaving restraint 2 picked. */
  const added cosine = {7, 3, {3}, 1, {3}, 1, {4}, 1, {1, 2, 3, 4}, 4, {1.0f, 0.0f}, 2};
  const added gaussian = {4, 3, {3}, 1, {1}, 1, {4}, 1, {4, 3, 2, 1}, 4, {1.0f, 60.0f, 10.0f}, 3};
  static const struct {
    int cosine_first, unpicked;
  } orders[] = {{1, 1}, {0, 0}};
  for (size_t k = 0; k < sizeof orders / sizeof orders[0]; ++k) {
    void *model = new_tripeptide();
    HARNESS_CHECK_INT(add(model, orders[k].cosine_first ? &cosine : &gaussian, 0, NULL), 0);
    HARNESS_CHECK_INT(add(model, orders[k].cosine_first ? &gaussian : &cosine, 0, NULL), 0);
    int n = -1;
    trv_restraints_unpick_redundant(rsr_of(model), &n);
    HARNESS_CHECK_INT(n, orders[k].unpicked);
    HARNESS_CHECK_INT(rsr_of(model)->npick, 2 - orders[k].unpicked);
    if (orders[k].unpicked) HARNESS_CHECK_INT(trv_int1_get(&rsr_of(model)->indcsr, 0), 2);
    trv_model_free(model);
  }
}

static void reindexing_maps_atoms_by_name(void)
{
  void *model = new_tripeptide();
  void *other = read_tripeptide("pdb/pdb.tripeptide_reordered");
  trv_restraints *r = rsr_of(model);
  /* In the tripeptide atoms 2 and 1 are CA and N of residue 1. The reordered model swaps them, so
     mapping by name gives atoms 1 and 2. */
  add_distance(model, 2, 1); /* N and CA of residue 1 in the other model */
  /* Everything is unpicked first, so the check after the reindex shows that the restraint is
     picked again. */
  trv_restraints_unpick_all(r);
  int ierr = -1;
  trv_restraints_reindex(model, other, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(restraint_atom(r, 1, 1) == 1 && restraint_atom(r, 1, 2) == 2);
  static const int one[] = {1};
  check_picked(r, one, 1);

  void *empty = trv_model_new(NULL);
  /* An empty target model is refused with 582. */
  trv_restraints_reindex(model, empty, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  trv_model_free(empty);
  trv_model_free(other);
  trv_model_free(model);
}

/* ---- Items by atom id ---------------------------------------------------------------------- */

static void items_named_by_atom_ids(void)
{
  void *model = new_tripeptide();
  trv_model *m = as_model(model);
  const trv_restraints *r = rsr_of(model);

  static const char *const cas[] = {"CA:1", "CA:2"}, *const reversed[] = {"CA:2", "CA:1"};
  /* The harmonic values carry the seven block words of a distance as floats, then the parameters
     3.8 and 0.1, which check_get finds at harmonic + 7. */
  const float harmonic[] = {3, 0, 1, 1, 2, 2, 1, 3.8f, 0.1f}, exclusion[] = {0};
  HARNESS_CHECK_INT(top_add(model, harmonic, 9, cas, 2, id_width), 0);
  HARNESS_CHECK(r->ncsr == 1 && r->npick == 1);
  /* CA:1 is atom 2 and CA:2 is atom 7, since GLY's N is atom 6. */
  static const int two_cas[] = {2, 7};
  check_get(model, 0, 1, modality_0, distance_type, 1, two_cas, 2, harmonic + 7, 2);

  HARNESS_CHECK_INT(top_add(model, exclusion, 1, reversed, 2, id_width), 0);
  HARNESS_CHECK_INT(r->nexcl, 1);
  /* The pair is given as CA:2, CA:1 but stored as 2, 7, so the lower atom comes first. */
  HARNESS_CHECK(trv_int2_get(&r->iexcl, 0, 0) == 2 && trv_int2_get(&r->iexcl, 1, 0) == 7);

  static const char *const defining[] = {"N:1", "CA:1"};
  const float pseudo[] = {tripeptide_atoms + 1, 1, 2};
  HARNESS_CHECK_INT(top_add(model, pseudo, 3, defining, 2, id_width), 0);
  check_placed_pseudo_atom(model);
  pick_everything(model);
  HARNESS_EXPECT_NO_ERROR();

  static const char *const unknown[] = {"CA:1", "XX:1"};
  static const char *const one[] = {"CA:1"};
  const struct {
    const float *values;
    int n_values;
    const char *const *ids;
    int nids, width, number;
    const char *text;
  } bad[] = {
      {harmonic, 9, unknown, 2, id_width, 442, "XX:1"},
      {exclusion, 1, unknown, 2, id_width, 445, "Atom 2 of"},
      {NULL, 0, cas, 2, id_width, 399, NULL},
      {exclusion, 1, one, 1, id_width, 399, NULL},
      {harmonic, 9, cas, 2, -1, 278, NULL},
  };
  for (size_t k = 0; k < sizeof bad / sizeof bad[0]; ++k) {
    harness_log_clear();
    const counts before = counts_of(model);
    const int npsd = m->psd.npsd;
    HARNESS_CHECK_INT(top_add(model, bad[k].values, bad[k].n_values, bad[k].ids, bad[k].nids, bad[k].width), 1);
    /* At least one message, because a refusal can log more than once. Each case must leave both
       the restraint counts and the pseudo atom count unchanged, and the error is cleared before
       the next case. */
    HARNESS_CHECK(harness_log_count(bad[k].number) >= 1);
    if (bad[k].text) HARNESS_CHECK(harness_log_contains(bad[k].text));
    HARNESS_CHECK(same_counts(counts_of(model), before));
    HARNESS_CHECK_INT(m->psd.npsd, npsd);
    trv_error_clear();
  }
  trv_model_free(model);
}

/* ---- Conversion to splines ----------------------------------------------------------- */

/* The file's spline keeps its line y = 2x over [0, 9] (slopes 2) in parameter
 * array 1; converted on a grid of step 0.5 it gets 20 points, the last one
 * beyond 9 on the extrapolated line, each value 2x = its index. */
static void splines_are_retabulated_through_the_c_function(void)
{
  void *model = new_tripeptide();
  const trv_restraints *r = rsr_of(model);
  HARNESS_CHECK_INT(read_restraints_data(model, "restraints/rsr.tripeptide"), 0);
  trv_energy_data *ed = (trv_energy_data *)trv_energy_data_new();
  /* All four dynamic flags are switched off before the conversion. */
  ed->dynamic_sphere = ed->dynamic_coulomb = ed->dynamic_lennard = ed->dynamic_tarvesse = 0;
  const int triple[3] = {10, 1, 1};
  int ierr = -1;
  trv_restraints_spline(model, ed, libs, 0.5f, 3.0f, triple, 2, NULL, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  /* The converted restraint 2 stays in the set unpicked, and its spline is added as restraint 3,
     so the picks are 1 and 3. */
  HARNESS_CHECK_INT(r->ncsr, 3);
  HARNESS_CHECK_INT(r->npick, 2);
  HARNESS_CHECK_INT(trv_int1_get(&r->indcsr, 0), 1);
  HARNESS_CHECK_INT(trv_int1_get(&r->indcsr, 1), 3);
  /* 20 points and 46 = 6 + 20 + 20 parameters. The upper end is 0 + 19 × 0.5 = 9.5, and point k
     sits at x = 0.5k, where 2x = k. */
  const int block[7] = {10, 20, 1, 1, 2, 46, 1};
  for (int w = 1; w <= 7; ++w) HARNESS_CHECK_INT(block_word(r, 3, w), block[w - 1]);
  HARNESS_CHECK_FLOAT(restraint_param(r, 3, 2), 0.0, 0.0);
  HARNESS_CHECK_FLOAT(restraint_param(r, 3, 3), 9.5, 1e-6);
  for (int k = 0; k < 20; ++k) HARNESS_CHECK_FLOAT(restraint_param(r, 3, 7 + k), (double)k, 1e-5);
  /* The conversion leaves the span at 0 to 99999. */
  HARNESS_CHECK_INT(r->span_range[0], 0);
  HARNESS_CHECK_INT(r->span_range[1], 99999);

  /* A distance restraint converted with a step of 0: refused, nothing changes. */
  const int distances[3] = {3, 1, 1};
  /* A step of 0 is refused with 406, and the restraint and pick counts stay as after the first
     conversion. */
  trv_restraints_spline(model, ed, libs, 0.0f, 3.0f, distances, 2, "SPLINE", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 406);
  HARNESS_CHECK_INT(r->ncsr, 3);
  HARNESS_CHECK_INT(r->npick, 2);
  trv_energy_data_free(ed);
  trv_model_free(model);
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  io = trv_io_data_new();
  trv_log_set(1, 1); /* notes on: the editing commands report their counts as notes */

  /* Each test makes and frees its own models; they share only libs, io and the log. */
  a_distance_is_added_and_written();
  bad_restraints_add_nothing();
  splines_keep_their_values_in_the_record_or_an_array();
  clearing_empties_the_set_but_keeps_the_block_pool();
  files_read_back_and_place_pseudo_atoms();
  damaged_files_fail_cleanly();
  picking_and_unpicking();
  redundant_cosine_dihedrals_are_unpicked();
  reindexing_maps_atoms_by_name();
  items_named_by_atom_ids();
  splines_are_retabulated_through_the_c_function();
  HARNESS_EXPECT_NO_ERROR();

  trv_io_data_free(io);
  trv_libraries_free(libs);
  return harness_finish();
}
