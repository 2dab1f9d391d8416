/* A small program that drives libtarvesse through its public C header only,
 * the way an embedding extension does: start the library from its
 * installation (ROZOVEDAVO10v6), show the banner, read the residue-type
 * library into a libraries object, look up a residue type and its name,
 * draw reproducible random numbers, free the object and end the process. */
#include <tarvesse.h>
#include <stdio.h>

/* Prints the error record left by a failed call and clears it. */
static void report_error(const char *what)
{
  GError *err = trv_error_get();
  fprintf(stderr, "%s failed: %s\n", what, err ? err->message : "(no error record)");
  if (err) g_error_free(err);
  trv_error_clear();
}

int main(void)
{
  int ierr = 0;
  trv_start(&ierr);
  if (ierr) {
    report_error("trv_start");
    return 1;
  }
  trv_header_write();

  void *libs = trv_libraries_new(NULL);
  trv_file *fh = trv_file_open("${LIB}/restyp.lib", "r");
  if (!fh) {
    report_error("opening the residue-type library");
    return 1;
  }
  trv_read_restyp_lib(libs, fh, &ierr);
  if (ierr) report_error("trv_read_restyp_lib");
  trv_file_close(fh, &ierr);

  /* Residue types are numbers from 1; names come back as new strings. */
  const int ala = trv_residue_type_from_name("ALA", libs);
  char *name = trv_residue_name_from_type(ala, libs);
  printf("residue type of ALA: %d, named %s\n", ala, name);
  g_free(name);

  /* The same negative seed always gives the same numbers. */
  trv_libraries_rand_seed_set(libs, -12345);
  printf("random numbers:");
  for (int i = 0; i < 3; ++i) printf(" %.6f", trv_random_number(libs));
  printf("\nrandom integers in 1..6:");
  for (int i = 0; i < 5; ++i) printf(" %d", trv_random_integer(libs, 1, 6));
  printf("\n");
  fflush(stdout);

  trv_libraries_free(libs);
  trv_end(); /* writes the total CPU time and exits with status 0 */
  return 0;  /* not reached */
}
