/* Making restraints from C: stereochemistry of the beta hairpin of
 * tests/data/templates/hairpin12.pdb (THR VAL THR VAL SER ASN GLY LYS THR
 * VAL THR VAL, ideal geometry) with the shipped CHARMM22 topology and
 * parameters. The model is generated along a template-target alignment of
 * the structure with itself and takes the template's coordinates; every
 * internal coordinate of the real residues finds its parameter entry, and
 * the restraints of the heavy atoms sit at the ideal geometry. Then the
 * helix, strand and sheet makers and the refusals of the wrappers. */
#include "harness.h"

#include <tarvesse/alignment.h>
#include <tarvesse/model.h>
#include <tarvesse/objects.h>
#include <tarvesse/records.h>
#include <tarvesse/restraints.h>
#include <tarvesse/topology.h>

#include <math.h>
#include <string.h>

/* Casts the opaque model handle to the model struct so the test can read its coordinate, sequence
   and restraint fields directly. */
static trv_model *as_model(void *m) { return (trv_model *)m; }

/* Opens the file and reads it either as topology into the libraries or as parameters. A read that
   leaves ierr at its starting -1 fails the check just as an error does; the result of closing the
   file is not checked. */
static void read_into(const char *path, void *libs, int parameters)
{
  trv_file *fh = trv_file_open(path, "r");
  HARNESS_CHECK(fh != NULL);
  int ierr = -1;
  /* The parameter reader is given this topology block as well, so main reads the topology file
     before the parameter file. */
  char *top = (char *)libs + TRV_LIBRARIES_TOPOLOGY_OFFSET;
  if (parameters)
    trv_parameters_read((char *)libs + TRV_LIBRARIES_PARAMETERS_OFFSET, top, fh, &ierr);
  else
    trv_topology_read(top, libs, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
}

/* Atom numbers are 1-based while the coordinate arrays are 0-based, hence the -1. */
static void position(const trv_model *m, int atom, double p[3])
{
  p[0] = trv_float1_get(&m->cd.x, atom - 1);
  p[1] = trv_float1_get(&m->cd.y, atom - 1);
  p[2] = trv_float1_get(&m->cd.z, atom - 1);
}

static double dist(const double a[3], const double b[3])
{
  return sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

/* Returns the angle at b between the arms to a and c, in radians within [0, pi]. For example,
   a=(1,0,0), b=origin and c=(0,1,0) give uv=0 and acos(0)=pi/2. */
static double angle(const double a[3], const double b[3], const double c[3])
{
  double u[3], v[3], uv = 0, uu = 0, vv = 0;
  for (int k = 0; k < 3; ++k) {
    u[k] = a[k] - b[k];
    v[k] = c[k] - b[k];
    uv += u[k] * v[k];
    uu += u[k] * u[k];
    vv += v[k] * v[k];
  }
  return acos(uv / sqrt(uu * vv));
}

/* Computes the torsion a-b-c-d with atan2 on the plane normals n1 and n2, giving a result in [-pi,
   pi]. A cis arrangement a=(1,0,0), b=origin, c=(0,1,0), d=(1,1,0) gives x=1 and y=0, so 0; moving
   d to (-1,1,0) gives x=-1, so a magnitude of pi. */
static double dihedral(const double a[3], const double b[3], const double c[3], const double d[3])
{
  double b1[3], b2[3], b3[3], n1[3], n2[3], m[3];
  for (int k = 0; k < 3; ++k) {
    b1[k] = b[k] - a[k];
    b2[k] = c[k] - b[k];
    b3[k] = d[k] - c[k];
  }
  n1[0] = b1[1] * b2[2] - b1[2] * b2[1];
  n1[1] = b1[2] * b2[0] - b1[0] * b2[2];
  n1[2] = b1[0] * b2[1] - b1[1] * b2[0];
  n2[0] = b2[1] * b3[2] - b2[2] * b3[1];
  n2[1] = b2[2] * b3[0] - b2[0] * b3[2];
  n2[2] = b2[0] * b3[1] - b2[1] * b3[0];
  const double l2 = sqrt(b2[0] * b2[0] + b2[1] * b2[1] + b2[2] * b2[2]);
  m[0] = n1[1] * b2[2] - n1[2] * b2[1];
  m[1] = n1[2] * b2[0] - n1[0] * b2[2];
  m[2] = n1[0] * b2[1] - n1[1] * b2[0];
  const double x = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
  const double y = (m[0] * n2[0] + m[1] * n2[1] + m[2] * n2[2]) / l2;
  return atan2(-y, x);
}

/* Per group 1..4: restraints, of them on defined atoms, the largest
 * deviation of those from their mean. */
typedef struct {
  /* Each field is indexed by restraint group 1 to 4, and index 0 stays unused. */
  int count[5], defined[5];
  double worst[5];
} geometry_check;

/* For each restraint it follows ispec to its block in itcsr, reading the group at block+3 and the
   atom count at block+4. It then follows iatm to the atom list in indatm and ipcsr to the mean in
   pcsr, each index being 1-based. The memset makes every worst deviation start at 0. */
static void check_geometry(void *mdl, geometry_check *g)
{
  trv_model *m = as_model(mdl);
  memset(g, 0, sizeof *g);
  for (int i = 0; i < m->rsr.ncsr; ++i) {
    const int block = trv_int1_get(&m->rsr.ispec, i) - 1;
    const int group = trv_int1_get(&m->rsr.itcsr, block + 3), natoms = trv_int1_get(&m->rsr.itcsr, block + 4);
    const int first_atom = trv_int1_get(&m->rsr.iatm, i) - 1;
    const float mean = trv_float1_get(&m->rsr.pcsr, trv_int1_get(&m->rsr.ipcsr, i) - 1);
    int atoms[4] = {0, 0, 0, 0};
    /* At most four atoms are read, so a restraint on more atoms is measured on its first four
       only. */
    for (int k = 0; k < natoms && k < 4; ++k) atoms[k] = trv_int1_get(&m->rsr.indatm, first_atom + k);
    if (group >= 1 && group <= 4) {
      g->count[group] += 1;
      double p[4][3];
      int defined = 1;
      for (int k = 0; k < natoms && k < 4; ++k) {
        position(m, atoms[k], p[k]);
        /* An x coordinate below -900 marks an atom without a position, the same test main applies
           to O and OXT. */
        if (p[k][0] < -900.0) defined = 0;
      }
      /* Group 3 is only counted, never measured; deviations are taken for groups 1, 2 and 4. */
      if (defined && group != 3) {
        double value = group == 1 ? dist(p[0], p[1]) : group == 2 ? angle(p[0], p[1], p[2])
                                                                  : dihedral(p[0], p[1], p[2], p[3]);
        double dev = fabs(value - mean);
        /* Folds dihedral deviations across the ±pi seam. A mean of 3.1 against a measured -3.1
           gives a raw 6.2, which becomes 2*pi-6.2 (about 0.083). */
        if (group == 4 && dev > G_PI) dev = 2 * G_PI - dev;
        g->defined[group] += 1;
        if (dev > g->worst[group]) g->worst[group] = dev;
      }
    }
  }
}

/* The mean of the bond restraint between atoms a and b, -1 when none. */
static double bond_mean(const trv_model *m, int a, int b)
{
  /* Only group-1 restraints are scanned. The pair matches in either atom order, and the first
     match wins. */
  for (int i = 0; i < m->rsr.ncsr; ++i) {
    const int block = trv_int1_get(&m->rsr.ispec, i) - 1;
    if (trv_int1_get(&m->rsr.itcsr, block + 3) != 1) continue;
    const int first_atom = trv_int1_get(&m->rsr.iatm, i) - 1;
    const int i1 = trv_int1_get(&m->rsr.indatm, first_atom), i2 = trv_int1_get(&m->rsr.indatm, first_atom + 1);
    if ((i1 == a && i2 == b) || (i1 == b && i2 == a))
      return trv_float1_get(&m->rsr.pcsr, trv_int1_get(&m->rsr.ipcsr, i) - 1);
  }
  /* A bond mean is never -1, so a missing restraint fails any check against a positive length. */
  return -1.0;
}

/* Only the model, data, atom selection and restraint type vary between calls; every other argument
   of trv_restraints_make is the same for all of them. */
static void make(void *mdl, void *ed, void *aln, void *io, void *libs, const int *atoms, int natoms, const char *type,
                 int *ierr)
{
  static const int span[2] = {0, 99999};
  trv_restraints_make(mdl, ed, aln, io, libs, atoms, natoms, NULL, 0, NULL, 0, span, type, 0, 1, "LOCAL", 0, 0.0f,
                      0.0f, 0, 0, 0, 0, 0.5f, 10, 5.0f, 1, 0, NULL, NULL, 1, 6.0f, 0.0f, ierr);
}

int main(void)
{
  harness_start();
  void *libs = harness_libraries();
  void *io = trv_io_data_new();
  void *ed = trv_energy_data_new();
  char *path = harness_data_path("templates/hairpin12.pdb");
  void *hairpin = harness_read_model(libs, io, path);
  void *aln = trv_alignment_new(NULL);
  /* The same model is appended twice, so the target's sequence and atoms equal the template's. */
  trv_alignment_append_model(aln, hairpin, libs, path, "tmpl");
  trv_alignment_append_model(aln, hairpin, libs, path, "target");
  HARNESS_EXPECT_NO_ERROR();
  read_into("${LIB}/charmm22_protein.rtf", libs, 0);
  read_into("${LIB}/charmm22_protein.prm", libs, 1);

  /* The starting value of -1 means a call that never sets ierr fails the checks. */
  int ierr = -1;
  /* The wrapper's refusals: no atoms, then no topology. */
  void *empty = trv_model_new(NULL);
  /* The empty model has no atoms, so it is refused with code 582, which also appears in the log. */
  make(empty, ed, aln, io, libs, NULL, 0, "STEREO", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_CHECK(harness_log_contains("trv_res_582"));
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  /* The hairpin as read from the file has atoms but never had topology generated, and it is
     refused with 421. */
  make(hairpin, ed, aln, io, libs, NULL, 0, "STEREO", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 421);

  void *mdl = trv_model_new(NULL);
  trv_model_topology_generate(mdl, aln, io, libs, 1, 1, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_transfer_xyz(mdl, aln, io, libs, 0.0f, "", &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_model *m = as_model(mdl);
  HARNESS_CHECK_INT(m->seq.nres, 12);
  /* The C-terminal patch keeps O and adds OXT; both take the template's. */
  const int last_c = trv_residue_find_atom(&m->cd, &m->seq, 11, "C");
  const int last_o = trv_residue_find_atom(&m->cd, &m->seq, 11, "O");
  const int oxt = trv_residue_find_atom(&m->cd, &m->seq, 11, "OXT");
  HARNESS_CHECK(last_c > 0 && last_o > 0 && oxt > 0);
  HARNESS_CHECK_INT(trv_residue_find_atom(&m->cd, &m->seq, 11, "OT1"), 0);
  HARNESS_CHECK(trv_float1_get(&m->cd.x, last_o - 1) > -900.0f && trv_float1_get(&m->cd.x, oxt - 1) > -900.0f);

  int natm = m->cd.natm;
  int *every = g_new(int, natm);
  for (int a = 0; a < natm; ++a) every[a] = a + 1;
  /* Clearing the log makes the count of message 607 cover only this call. */
  harness_log_clear();
  make(mdl, ed, aln, io, libs, every, natm, "STEREO", &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(harness_log_count(607), 0); /* every entry found, the carboxylate's too */
  /* Both carboxylate bonds of the terminal residue get the same mean of 1.26. */
  HARNESS_CHECK_FLOAT(bond_mean(m, last_c, oxt), 1.26, 1e-6);
  HARNESS_CHECK_FLOAT(bond_mean(m, last_c, last_o), 1.26, 1e-6);
  HARNESS_CHECK(m->rsr.ncsr > 0);
  /* Every restraint made is also picked. */
  HARNESS_CHECK_INT(m->rsr.npick, m->rsr.ncsr);

  geometry_check g;
  check_geometry(mdl, &g);
  for (int k = 1; k <= 4; ++k) HARNESS_CHECK(g.count[k] > 0);
  /* The lower bounds cover the heavy atoms; hydrogens without positions are counted in count but
     not in defined. */
  HARNESS_CHECK(g.defined[1] >= 80 && g.defined[2] >= 100 && g.defined[4] >= 12); /* heavy atoms */
  HARNESS_CHECK(g.worst[1] < 0.08);  /* Angstrom */
  HARNESS_CHECK(g.worst[2] < 0.14);  /* radians, 8 degrees */
  HARNESS_CHECK(g.worst[4] < 0.14);

  /* Phi restraints from the templates, appended and picked. */
  const int before = m->rsr.ncsr;
  /* before holds the stereochemical count, so growth here comes from the phi call alone. */
  make(mdl, ed, aln, io, libs, every, natm, "PHI_DIHEDRAL", &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(m->rsr.ncsr > before);
  HARNESS_CHECK_INT(m->rsr.npick, m->rsr.ncsr);
  /* Any error state left by the phi call is dropped, so the later error expectations see only
     their own codes. */
  trv_error_clear();

  /* Helix, strand and sheet with the shipped main-chain classes. */
  const int helix[2] = {2, 9}, strand[2] = {9, 2}, bad[2] = {0, 4};
  trv_restraints_make_alpha(mdl, helix, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(m->rsr.ncsr > before);
  int made = m->rsr.ncsr;
  /* The reversed range {9, 2} is accepted and adds exactly eight restraints. */
  trv_restraints_make_strand(mdl, strand, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(m->rsr.ncsr, made + 8);
  made = m->rsr.ncsr;
  /* The range starting at residue 0 is refused with 757. */
  trv_restraints_make_alpha(mdl, bad, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 757);
  const int pair[2] = {1, 1};
  /* Pairing residue 1 with itself is refused with 433. */
  trv_restraints_make_sheet(mdl, pair, 1, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 433);
  /* Neither refused call changed the restraint or pick counts. */
  HARNESS_CHECK_INT(m->rsr.ncsr, made);
  HARNESS_CHECK_INT(m->rsr.npick, made);

  g_free(every);
  trv_model_free(mdl);
  trv_model_free(empty);
  trv_alignment_free(aln);
  trv_model_free(hairpin);
  g_free(path);
  trv_energy_data_free(ed);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return harness_finish();
}
