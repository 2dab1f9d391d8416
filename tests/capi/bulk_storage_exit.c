/* The end of a process after arrays were carved from bulk storage: two
 * sequences of 5000 residues aligned with trv_align, then twenty more
 * entries, size the alignment in bulk, and the process then ends without
 * freeing it, once by returning from main and once through trv_end (a
 * second run of this program, with the argument "trv_end"). Static arrays
 * release their storage during the exit's static destruction, whatever
 * the order; each way must end with status 0 (under the sanitizers: no use
 * after free, no leak). */
#define _POSIX_C_SOURCE 200809L

#include "harness.h"

#include <glib.h>

#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

enum { residues = 5000 };

/* A sequence of `residues` amino acids from a fixed linear congruential
 * stream; `mutate` changes every 7th residue, so the pair aligns with
 * substitutions. */
static char *make_sequence(unsigned seed, int mutate)
{
  static const char amino[] = "ACDEFGHIKLMNPQRSTVWY";
  char *text = g_malloc(residues + 1);
  unsigned state = 12345u;
  for (int i = 0; i < residues; ++i) {
    state = state * 1103515245u + 12345u;
    unsigned pick = (state >> 16) % 20u;
    if (mutate && i % 7 == 0) pick = (pick + seed) % 20u;
    text[i] = amino[pick];
  }
  text[residues] = '\0';
  return text;
}

/* Aligns the two sequences in a new alignment, which stays allocated. */
static void align_long_pair(void *libs)
{
  void *aln = trv_alignment_new(NULL);
  for (int k = 0; k < 2; ++k) {
    char *text = make_sequence(3u, k);
    int ierr = -1;
    trv_alignment_append_sequence(aln, text, 0, libs, &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    g_free(text);
  }
  char *blosum = g_build_filename(g_getenv("ROZOVEDAVO10v6"), "trvlib", "blosum62.sim.mat", NULL);
  const float gaps[2] = {-450.0f, -50.0f};
  int ierr = -1;
  trv_align(aln, libs, 100, 0, 0.0f, gaps, 0, 0, 0, 0.0f, 0, 0.0f, "BLOCK", "SIMILAR", "", "", blosum, 0, 1, 0.0f,
            &ierr);
  g_free(blosum);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(((const trv_alignment *)aln)->naln >= residues);
  /* More entries over the aligned positions: the record grows past a
   * mebibyte, which is sized in bulk whatever the aligner needed. */
  for (int k = 0; k < 20; ++k) {
    trv_alignment_append_sequence(aln, "ACDEFGHIKL", 0, libs, &ierr);
    HARNESS_CHECK_INT(ierr, 0);
  }
  HARNESS_CHECK_INT(((const trv_alignment *)aln)->nseq, 22);
}

int main(int argc, char **argv)
{
  const int through_end = argc > 1 && strcmp(argv[1], "trv_end") == 0;
  harness_start();
  void *libs = harness_libraries();
  align_long_pair(libs);
  if (through_end) {
    if (harness_finish() != 0) return 1;
    trv_end();
    return 1; /* not reached: trv_end ends the process */
  }

  /* The other way first: this program again, ending through trv_end. */
  char *args[] = {argv[0], "trv_end", NULL};
  int status = -1;
  GError *error = NULL;
  const int spawned = g_spawn_sync(NULL, args, NULL, G_SPAWN_CHILD_INHERITS_STDIN, NULL, NULL, NULL, NULL,
                                   &status, &error);
  HARNESS_CHECK(spawned);
  if (error != NULL) {
    fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
  }
  HARNESS_CHECK(WIFEXITED(status));
  HARNESS_CHECK_INT(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  return harness_finish();
}
