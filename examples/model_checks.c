/* The checks of a model (see model_checks.h). */
#include "model_checks.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#define MC_PI 3.14159265358979323846

/* Physical restraint groups of the stereochemical restraints. */
enum { MC_BOND_GROUP = 1, MC_ANGLE_GROUP = 2 };

/* The length of a peptide bond C-N, A (Engh and Huber, 1991: 1.329 A;
 * the force field's 1.345 A lies within the checks' 0.1 A of it). */
#define MC_PEPTIDE_BOND 1.33

/* Turns the 1-based atom number into the library's 0-based index. The name comes back as a string
   that callers release with g_free, and they allow for it being NULL. */
static char *mc_name(const trv_coordinates *cd, int atom) { return trv_coordinates_atmnam_get((void *)cd, atom - 1); }

/* Reads the 0-based iresatm array for a 1-based atom and gives the atom's 1-based residue, the
   numbering that fm_find_atom takes. */
static int mc_residue(const trv_coordinates *cd, int atom) { return trv_int1_get(&cd->iresatm, atom - 1); }

/* The bond and angle restraints: each restraint's atoms and mean. */
typedef struct {
  /* group is MC_BOND_GROUP with two atoms or MC_ANGLE_GROUP with three. Atoms are kept as the
     restraints number them and passed straight to fm_distance and fm_angle. mean is a length for
     bonds and, as mc_measure converts it, radians for angles. */
  int group, natoms, atoms[4];
  double mean;
} mc_term;

/* Walks every restraint of the model and keeps the bond and angle terms in an array the caller
   frees. It returns how many were kept. */
static int mc_terms(fm_job *job, mc_term **out)
{
  trv_model *mdl = (trv_model *)job->model;
  /* The array has room for every restraint, and for at least one, so a model without restraints
     still gets an allocation the caller can free. */
  mc_term *terms = malloc(sizeof(mc_term) * (size_t)(mdl->rsr.ncsr > 0 ? mdl->rsr.ncsr : 1));
  int n = 0;
  for (int k = 0; k < mdl->rsr.ncsr; ++k) {
    int group = 0, nmod = 0, natoms = 0, ntypes = 0, nparams = 0, ierr = 0;
    int *modalities = NULL, *atoms = NULL, *types = NULL;
    float *params = NULL;
    /* Each call hands back new arrays. They are released after copying whether the restraint is
       kept or not. */
    trv_restraints_get(&mdl->rsr, k, &group, &modalities, &nmod, &atoms, &natoms, &types, &ntypes, &params,
                       &nparams, &ierr);
    /* A restraint is kept only when it reports no error, has at least one parameter and has the
       group's atom count. Its first parameter becomes the mean. */
    if (!ierr && nparams >= 1 && ((group == MC_BOND_GROUP && natoms == 2) || (group == MC_ANGLE_GROUP && natoms == 3))) {
      mc_term *t = &terms[n++];
      t->group = group;
      t->natoms = natoms;
      memcpy(t->atoms, atoms, sizeof(int) * (size_t)natoms);
      t->mean = params[0];
    }
    g_free(modalities);
    g_free(atoms);
    g_free(types);
    g_free(params);
  }
  *out = terms;
  return n;
}

/* The excluded pairs of the model's restraints, as lists of partners:
 * atom a's are partner[first[a] .. first[a + 1] - 1]. */
static void mc_excluded(void *model, int n, int **first_out, int **partner_out)
{
  /* The first pass counts each atom's pairs into first[a + 1]. The prefix sum then turns the
     counts into start offsets. Example with n = 4 and pairs (1,3), (1,4): the counts give first =
     0,0,2,0,1,1, and the sums give 0,0,2,2,3,4. Atom 1's partners are partner[0..1], atom 3's
     partner[2] and atom 4's partner[3]. */
  const int npairs = trv_model_nexcl_get(model);
  /* partner holds two entries per pair, one in each atom's list, plus one so the size is never
     zero. */
  int *first = calloc((size_t)n + 2, sizeof(int)), *partner = malloc(sizeof(int) * (size_t)(2 * npairs + 1));
  int (*pairs)[2] = malloc(sizeof(int[2]) * (size_t)(npairs + 1));
  for (int k = 0; k < npairs; ++k) {
    int *pair = NULL, count = 0;
    trv_excluded_pair_get(model, k, &pair, &count);
    /* A pair that does not have two atoms inside 1..n stays zeroed, and the filling pass skips it. */
    pairs[k][0] = pairs[k][1] = 0;
    if (count == 2 && pair[0] >= 1 && pair[1] >= 1 && pair[0] <= n && pair[1] <= n) {
      pairs[k][0] = pair[0], pairs[k][1] = pair[1];
      ++first[pair[0] + 1], ++first[pair[1] + 1];
    }
    g_free(pair);
  }
  for (int a = 1; a <= n + 1; ++a) first[a] += first[a - 1];
  /* fill starts as a copy of the start offsets and advances as partners are written, so first
     keeps the offsets. */
  int *fill = malloc(sizeof(int) * ((size_t)n + 1));
  memcpy(fill, first, sizeof(int) * ((size_t)n + 1));
  for (int k = 0; k < npairs; ++k)
    if (pairs[k][0]) {
      partner[fill[pairs[k][0]]++] = pairs[k][1];
      partner[fill[pairs[k][1]]++] = pairs[k][0];
    }
  free(fill);
  free(pairs);
  *first_out = first;
  *partner_out = partner;
}

/* Contacts between atoms more than three bonds apart that the restraints
 * do not exclude from the non-bonded terms (a block residue's atoms and
 * their neighbours are held by template distances instead). */
static void mc_contacts(void *model, trv_coordinates *cd, const mc_term *terms, int nterms, mc_report *r)
{
  const int n = cd->natm;
  int *excluded_first = NULL, *excluded = NULL;
  mc_excluded(model, n, &excluded_first, &excluded);
  /* Bonded neighbours (at most 6 per heavy atom in a protein). */
  enum { MAXN = 8 };
  /* Each atom has eight neighbour slots, filled in both directions from the bond terms. count[a]
     is how many are used, and bonds beyond eight are not stored. */
  int *neighbours = calloc((size_t)(n + 1) * MAXN, sizeof(int)), *count = calloc((size_t)n + 1, sizeof(int));
  for (int k = 0; k < nterms; ++k) {
    if (terms[k].group != MC_BOND_GROUP) continue;
    const int a = terms[k].atoms[0], b = terms[k].atoms[1];
    if (count[a] < MAXN) neighbours[a * MAXN + count[a]++] = b;
    if (count[b] < MAXN) neighbours[b * MAXN + count[b]++] = a;
  }
  /* Atoms are marked by writing the current atom a into near. Marks left from earlier atoms then
     never match, so the array needs no clearing between atoms. */
  int *near = malloc(sizeof(int) * ((size_t)n + 1)); /* the atom whose 3-bond shell marked it */
  for (int a = 0; a <= n; ++a) near[a] = 0;
  char *is_no = malloc((size_t)n + 1), *is_sg = malloc((size_t)n + 1);
  double *xyz = malloc(sizeof(double) * 3 * ((size_t)n + 1));
  for (int a = 1; a <= n; ++a) {
    char *name = mc_name(cd, a);
    /* N and O atoms are recognised by the first letter of their name. A pair of them gets the
       lower close-contact limit of 2.3 A. */
    is_no[a] = name && (name[0] == 'N' || name[0] == 'O');
    /* Pairs of SG atoms are never counted, at any distance. */
    is_sg[a] = name && strcmp(name, "SG") == 0;
    g_free(name);
    /* Every position is read once here, so the pair loop below does not call the library. */
    fm_position(cd, a, &xyz[3 * a]);
  }
  /* If no counted pair comes within 4 A, closest stays infinite. */
  r->closest = INFINITY;
  r->contacts_clash = r->contacts_close = 0;
  int shell[64];
  for (int a = 1; a <= n; ++a) {
    /* Atoms within three bonds of a. */
    int nshell = 0, begin = 0;
    shell[nshell++] = a;
    near[a] = a;
    /* This is a breadth-first search three bonds deep. shell[begin .. end - 1] is the previous
       level, so the search reaches atoms one, two and three bonds from a, up to 64 atoms in all. */
    for (int depth = 0; depth < 3; ++depth) {
      const int end = nshell;
      for (int s = begin; s < end; ++s)
        for (int k = 0; k < count[shell[s]]; ++k) {
          const int b = neighbours[shell[s] * MAXN + k];
          if (near[b] != a && nshell < 64) {
            near[b] = a;
            shell[nshell++] = b;
          }
        }
      begin = end;
    }
    /* Pairs the restraints exclude are also marked and skipped like bonded ones. */
    for (int k = excluded_first[a]; k < excluded_first[a + 1]; ++k) near[excluded[k]] = a;
    /* Only b > a is visited, so each pair is counted once. */
    for (int b = a + 1; b <= n; ++b) {
      if (near[b] == a || (is_sg[a] && is_sg[b])) continue;
      const double dx = xyz[3 * a] - xyz[3 * b], dy = xyz[3 * a + 1] - xyz[3 * b + 1], dz = xyz[3 * a + 2] - xyz[3 * b + 2];
      const double d2 = dx * dx + dy * dy + dz * dz;
      /* Pairs at 4 A or more are dropped before the square root. */
      if (d2 >= 16.0) continue;
      const double d = sqrt(d2);
      /* A clash under 2.2 A is also below either close limit, so it counts in contacts_close too. */
      if (d < 2.2) ++r->contacts_clash;
      if (d < (is_no[a] && is_no[b] ? 2.3 : 2.5)) ++r->contacts_close;
      if (d < r->closest) {
        r->closest = d;
        char *na = mc_name(cd, a), *nb = mc_name(cd, b);
        snprintf(r->closest_pair, sizeof r->closest_pair, "%s %d - %s %d", na ? na : "?", mc_residue(cd, a),
                 nb ? nb : "?", mc_residue(cd, b));
        g_free(na);
        g_free(nb);
      }
    }
  }
  free(neighbours);
  free(count);
  free(excluded_first);
  free(excluded);
  free(near);
  free(is_no);
  free(is_sg);
  free(xyz);
}

/* The CA-CA distance and omega of the link from atom c (C) of one
 * residue to atom nn (N) of the next. */
static void mc_link(fm_job *job, int c, int nn, mc_report *r)
{
  trv_model *mdl = (trv_model *)job->model;
  const trv_coordinates *cd = &mdl->cd;
  /* Works with the residues of the two atoms. A link where either residue has no CA is left out of
     both the CA-CA and the omega measures. */
  const int i = mc_residue(cd, c), j = mc_residue(cd, nn);
  const int ca1 = fm_find_atom(cd, i, "CA"), ca2 = fm_find_atom(cd, j, "CA");
  if (!ca1 || !ca2) return;
  const double ca_ca = fm_distance(cd, ca1, ca2);
  if (ca_ca > r->ca_ca_worst) r->ca_ca_worst = ca_ca;
  const double omega = fm_dihedral(cd, ca1, c, nn, ca2);
  /* off is the deviation from trans. Example: omega -175 gives 5, and omega 10 gives 170. */
  double off = 180.0 - fabs(omega);
  if (fabs(omega) < 30.0) {
    char *code = trv_residue_code_from_type(trv_int1_get(&mdl->seq.irestyp, j - 1), job->libs);
    const int proline = code && strcmp(code, "P") == 0;
    g_free(code);
    /* A near-cis bond counts as no deviation only when the residue after it is proline and a
       template is cis there too. */
    if (proline && fm_template_cis(job, i, j)) {
      ++r->cis_prolines;
      off = 0.0;
    }
  }
  if (off > r->omega_worst) {
    r->omega_worst = off;
    r->omega_worst_residue = j;
  }
}

int mc_measure(fm_job *job, int minimise, mc_report *r)
{
  /* The report is zeroed first, so every counter and worst value starts from 0. */
  memset(r, 0, sizeof *r);
  trv_model *mdl = (trv_model *)job->model;
  trv_coordinates *cd = &mdl->cd;
  r->residues = mdl->seq.nres;
  r->chains = mdl->seq.nseg;
  r->atoms = cd->natm;
  for (int a = 1; a <= cd->natm; ++a) {
    double p[3];
    fm_position(cd, a, p);
    for (int k = 0; k < 3; ++k)
      if (!isfinite(p[k]) || p[k] <= -999.0 || p[k] >= 9999.0) {
        ++r->undefined;
        break;
      }
  }
  /* One close contact is allowed per 50 whole residues. Example: 120 residues allow 2, and fewer
     than 50 allow none. */
  r->contacts_close_allowed = r->residues / 50;
  static const char *terminal[5] = {"N", "CA", "C", "O", "OXT"};
  for (int c = 0; c < mdl->seq.nseg; ++c) {
    /* iress2 gives each chain's last residue. Every missing terminal atom is counted, but only the
       first is described in terminal_text. */
    const int last = trv_int1_get(&mdl->seq.iress2, c);
    for (int k = 0; k < 5; ++k)
      if (!fm_find_atom(cd, last, terminal[k]) && r->terminal_missing++ == 0)
        snprintf(r->terminal_text, sizeof r->terminal_text, "%s of residue %d", terminal[k], last);
  }

  mc_term *terms = NULL;
  const int nterms = mc_terms(job, &terms);
  /* Indexed by the residue holding the C atom. It is sized for residues + 2 so that both rc and rn
     index inside it. */
  char *bonded = calloc((size_t)r->residues + 2, 1); /* residue i: its C-N bond to i + 1 is restrained */
  double bond_sum = 0.0, angle_sum = 0.0;
  r->ca_ca_worst = 0.0;
  for (int k = 0; k < nterms; ++k) {
    const mc_term *t = &terms[k];
    if (t->group == MC_ANGLE_GROUP) {
      /* The angle mean is converted from radians to degrees before the difference is taken. */
      const double dev = fm_angle(cd, t->atoms[0], t->atoms[1], t->atoms[2]) - t->mean * 180.0 / MC_PI;
      angle_sum += dev * dev;
      ++r->angles;
      continue;
    }
    const double dev = fm_distance(cd, t->atoms[0], t->atoms[1]) - t->mean;
    bond_sum += dev * dev;
    ++r->bonds;
    /* A peptide bond: C of one residue, N of the next. */
    const int c = t->atoms[0], nn = t->atoms[1];
    const int rc = mc_residue(cd, c), rn = mc_residue(cd, nn);
    /* Both atom orders are tried, so a restraint listing N before C still marks its residue. */
    if (rc + 1 == rn && c == fm_find_atom(cd, rc, "C") && nn == fm_find_atom(cd, rn, "N")) bonded[rc] = 1;
    if (rn + 1 == rc && nn == fm_find_atom(cd, rn, "C") && c == fm_find_atom(cd, rc, "N")) bonded[rn] = 1;
  }
  /* Every peptide link, C of one residue and N of the next in its chain,
   * whatever restrains it (a residue without a topology of its own too),
   * against the length of a peptide bond rather than against its
   * restraint, whose mean may be wrong. */
  for (int i = 1; i < r->residues; ++i) {
    /* A pair of neighbouring residues counts as a link only when both atoms exist and the residues
       share a chain, so chain ends are never linked. */
    const int c = fm_find_atom(cd, i, "C"), nn = fm_find_atom(cd, i + 1, "N");
    if (!c || !nn || !fm_same_chain(job, i, i + 1)) continue;
    ++r->links;
    r->peptides += bonded[i];
    const double off = fabs(fm_distance(cd, c, nn) - MC_PEPTIDE_BOND);
    if (off > r->peptide_worst) r->peptide_worst = off;
    mc_link(job, c, nn, r);
  }
  free(bonded);
  /* With no terms the RMS is infinite, so the check in mc_print fails. */
  r->bond_rms = r->bonds ? sqrt(bond_sum / r->bonds) : INFINITY;
  r->angle_rms = r->angles ? sqrt(angle_sum / r->angles) : INFINITY;
  mc_contacts(job->model, cd, terms, nterms, r);
  free(terms);

  /* These stay NaN unless minimise is set. */
  r->objective = r->objective_further = NAN;
  if (minimise) {
    /* The objective is taken before the 200 extra evaluations, which move the model's coordinates. */
    if (fm_objective(job, &r->objective) || fm_minimise_whole(job, 200, &r->objective_further)) return 1;
  }
  return 0;
}

/* One check line; returns 1 when it failed. */
static int mc_line(FILE *out, int ok, const char *what)
{
  fprintf(out, "%s: %s\n", ok ? "ok" : "FAILED", what);
  return !ok;
}

/* Prints one line per check and returns the number that failed, 0 when all pass. The convergence
   check is added only when minimised. */
int mc_print(const mc_report *r, int minimised, FILE *out)
{
  char what[256];
  int failed = 0;
  snprintf(what, sizeof what, "%d atoms, %d without a defined position", r->atoms, r->undefined);
  failed += mc_line(out, r->atoms > 0 && r->undefined == 0, what);
  snprintf(what, sizeof what, "the last residue of each chain has N, CA, C, O and OXT (%d missing%s%s)",
           r->terminal_missing, r->terminal_missing ? ", first " : "", r->terminal_text);
  failed += mc_line(out, r->terminal_missing == 0, what);
  snprintf(what, sizeof what,
           "non-bonded heavy-atom pairs: %d closer than 2.2 A (none allowed), %d closer than 2.5 A (2.3 for N/O "
           "pairs; %d allowed); closest %.2f A (%s)",
           r->contacts_clash, r->contacts_close, r->contacts_close_allowed, r->closest, r->closest_pair);
  failed += mc_line(out, r->contacts_clash == 0 && r->contacts_close <= r->contacts_close_allowed, what);
  snprintf(what, sizeof what, "%d bond lengths deviate from the parameter file's by %.4f A RMS (at most 0.02)",
           r->bonds, r->bond_rms);
  failed += mc_line(out, r->bonds > 0 && r->bond_rms <= 0.02, what);
  snprintf(what, sizeof what, "%d angles deviate from the parameter file's by %.2f degrees RMS (at most 2.5)",
           r->angles, r->angle_rms);
  failed += mc_line(out, r->angles > 0 && r->angle_rms <= 2.5, what);
  snprintf(what, sizeof what,
           "%d peptide bonds (%d restrained as bonds): C-N at most %.3f A from %.2f A (at most 0.1)", r->links,
           r->peptides, r->peptide_worst, MC_PEPTIDE_BOND);
  /* Every link must also be restrained as a bond, besides lying within 0.1 A of the peptide
     length. */
  failed += mc_line(out, r->peptides == r->links && r->peptide_worst <= 0.1, what);
  snprintf(what, sizeof what,
           "omega at most %.1f degrees from 180, before residue %d (at most 30; %d cis-proline(s) of the template)",
           r->omega_worst, r->omega_worst_residue, r->cis_prolines);
  failed += mc_line(out, r->omega_worst <= 30.0, what);
  snprintf(what, sizeof what, "the chain is unbroken: consecutive CA atoms at most %.2f A apart (at most 4.2)",
           r->ca_ca_worst);
  failed += mc_line(out, r->ca_ca_worst <= 4.2, what);
  if (minimised) {
    /* This is the relative drop. Example: 1000 to 995 gives 0.005, which passes. A zero objective
       gives a result that is not finite, and that fails. */
    const double drop = (r->objective - r->objective_further) / fabs(r->objective);
    snprintf(what, sizeof what,
             "converged: 200 more conjugate-gradients evaluations lower the objective function from %.2f to %.2f "
             "(%.2f%%, less than 1%%)",
             r->objective, r->objective_further, 100.0 * drop);
    failed += mc_line(out, isfinite(drop) && drop < 0.01, what);
  }
  return failed;
}
