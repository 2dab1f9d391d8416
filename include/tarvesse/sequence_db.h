/* Sequence databases: reading them from PIR or FASTA text into memory or
 * opening a binary (HDF5) database, closing them, and reaching their chains
 * through windows (trv_sequence_db_window_new/_free in <tarvesse/objects.h>).
 *
 * A database read from text holds all its chains in a window of its own; a
 * binary database holds only the chain lengths and is read a block of
 * consecutive chains (a window) at a time. Every chain is reached the same
 * way: trv_sequence_db_chain_get gives its position in a window, and the
 * window readers below give its code, protein type and residues. Chain,
 * position and residue indices are 0-based. The window readers check
 * nothing, like the array accessors of <tarvesse/arrays.h>: the caller keeps
 * positions and residues inside the chain it fetched. */
#ifndef TARVESSE_SEQUENCE_DB_H
#define TARVESSE_SEQUENCE_DB_H

#include <tarvesse/export.h>
#include <tarvesse/records.h>
#include <stdint.h>

TRV_BEGIN_C

/* A database, read in place. nseqdb holds the length of every chain
 * (int, up to maxchains), also for a binary database. */
typedef struct trv_sequence_db {
  int32_t nchains;       /* chains in the database */
  int32_t maxchains;     /* capacity of nseqdb */
  int64_t nresidues;     /* residues of all chains */
  trv_array1 nseqdb;     /* int: length of each chain */
  void *hdf;             /* the open binary file, or NULL */
  void *window;          /* the database's own window (read from text), or NULL */
  void *owner;
  void *prev, *next;
} trv_sequence_db;

/* A window: chains first_chain .. first_chain + nchains - 1 of the
 * database (1-based). Entry j holds code codep(j), protein type prottyp(j),
 * resolution resol(j) and its residues from seq(iseq(j) - iseq(1) + 1). */
typedef struct trv_sequence_db_window {
  int64_t nresidues;     /* residues held */
  int64_t maxresidues;   /* capacity of seq */
  int32_t nchains;       /* chains held; 0 when empty */
  int32_t maxchains;     /* capacity of the per-chain arrays */
  int32_t first_chain;   /* database index (1-based) of the first chain held; 0 before the first read */
  trv_array1 iseq;       /* int64: start of each chain in the whole database, from 1 */
  trv_array1 codep;      /* text 40: code */
  trv_array1 prottyp;    /* text 1: protein type, "S" or "X" */
  trv_array1 seq;        /* int8: residue types of the chains held, one after another */
  trv_array1 resol;      /* float: resolution */
  void *prev, *next;
} trv_sequence_db_window;

/* Reads a database, discarding what it held first (also when the read then
 * fails). `format` is "PIR", "FASTA" or "BINARY" in any letter case.
 * `chains_list` holding the word "all" reads every entry of a text file;
 * otherwise it names a file of chain codes, one a line. A non-zero `clean`
 * replaces modified residues by their standard parents and drops residues
 * without one; `minmax_len` (two ints) keeps chains of minmax_len[0] to
 * minmax_len[1] residues (after cleaning). These three act on text files
 * only. A summary goes to the log. A database whose read failed is to be
 * read again or closed before use. */
TRV_API void trv_sequence_db_read(void *sequence_db, void *libraries, const char *chains_list,
                                  const char *seq_database_file, const char *seq_database_format, int clean,
                                  const int *minmax_len, int *ierr);
/* Writes the database as a PIR or FASTA text file (one entry per chain) or,
 * with format "BINARY", as a binary file; a binary database with chains
 * cannot be written as BINARY (message 411). Unless `chains_list` holds
 * the word "all" it names a file that receives the code of every chain, one
 * a line. Chains of a binary database are fetched `window_size` at a time.
 * The database does not change. */
TRV_API void trv_sequence_db_write(void *sequence_db, void *libraries, const char *chains_list,
                                   const char *seq_database_file, const char *seq_database_format, int window_size,
                                   int *ierr);
/* Converts the PIR or FASTA file `seq_database_file` (format "PIR" or
 * "FASTA") to the binary database `outfile`, one chain at a time: every
 * entry when `chains_list` holds the word "all", else those a chain-list
 * file names, in its order; cleaned when `clean` is non-zero and kept when
 * of minmax_len[0] to minmax_len[1] residues. Afterwards the database holds
 * no chains, whatever happened; read `outfile` back with format "BINARY". */
TRV_API void trv_sequence_db_convert(void *sequence_db, void *libraries, const char *chains_list,
                                     const char *seq_database_file, const char *seq_database_format,
                                     const char *outfile, int clean, const int *minmax_len, int *ierr);
/* Clusters the database by identity into `groups_file` (one line per
 * group: the representative, " :", then every member's code in join
 * order) and `representatives_file` (one code a line). Chains join the
 * group of the first earlier chain not yet placed when their local
 * alignment with it reaches `identity_cutoff` percent of the shorter
 * length; pairs whose lengths differ by at least `length_difference_cutoff`
 * residues and percent are not aligned. Scores come from `rr_file` plus
 * `matrix_offset`; gap_penalties_1d holds the opening and extension scores
 * as two ints (the command itself takes reals and rounds them; whole
 * values pass unchanged). Chains are read `window_size` at a time through
 * two windows, freed whatever the outcome. */
TRV_API void trv_sequence_db_filter(void *sequence_db, void *libraries, const int *gap_penalties_1d,
                                    float matrix_offset, const char *rr_file, int identity_cutoff,
                                    int length_difference_cutoff, const char *groups_file,
                                    const char *representatives_file, int window_size, int *ierr);
/* Searches the database with the target, the only entry of `alignment`
 * (its gaps are removed), and ranks the chains by significance. Arguments
 * in order: the database, the alignment, an io_data and a libraries
 * object (whose random state the shuffles advance); `n_randomizations`
 * (shuffled alignments per chain; SIGNI ranks the chains from 6 on,
 * SIGNI2 below), `n_top_chains` (chains listed and looked up in the groups
 * file), `off_diagonal`, `overhang`; `gap_penalties_1d` (two reals:
 * opening, extension) and `signif_cutoff` (two reals: a chain's key value
 * must exceed the first and lie less than the second below the best
 * chain's); `rr_file` (a "#SIMILARITY" or "#DISTANCE" matrix);
 * `matrix_offset` (local mode) and `signi3_cutoff` (with window
 * significance, chains whose SIGNI3 exceeds it are randomized);
 * `write_table_file` (odd: also write "seqsearch.dat" in the current
 * directory); the texts `groups_file`, `identity_options` ("SHORTER"),
 * `output_options` ("LONG", "VERY_LONG"), `alignment_features` and
 * `group_sequences_file` (PIR); `local_alignment`, `window_significance`
 * (odd: true) and `window_size` (chains read at a time from a binary
 * database). The report goes to the log. Afterwards the alignment holds
 * the sequences of the groups of the qualifying chains, or the ungapped
 * target alone. One window on the database is made for the search and
 * freed whatever the outcome. */
TRV_API void trv_sequence_db_search(void *sequence_db, void *alignment, void *io_data, void *libraries,
                                    int n_randomizations, int n_top_chains, int off_diagonal, int overhang,
                                    const float *gap_penalties_1d, const float *signif_cutoff, const char *rr_file,
                                    float matrix_offset, float signi3_cutoff, int write_table_file,
                                    const char *groups_file, const char *identity_options, const char *output_options,
                                    const char *alignment_features, const char *group_sequences_file,
                                    int local_alignment, int window_significance, int window_size, int *ierr);
/* Frees the database's own window and closes its binary file; the chain
 * count becomes 0, the chain lengths stay. */
TRV_API void trv_sequence_db_close(void *sequence_db, int *ierr);

/* The 0-based position in `window` of database chain `chain` (0-based).
 * For a database held in memory it is the chain itself. For a binary
 * database it is the chain's position when the window holds it; otherwise
 * the window is refilled from the file with up to `window_size` chains
 * starting at `chain`, and the position is 0. A chain outside the database
 * or a `window_size` below 1 is refused when the window must be read. */
TRV_API int trv_sequence_db_chain_get(int chain, void *sequence_db, void *window, int window_size, int *ierr);
/* Code and protein type of the chain at `position` of the window, as new
 * strings without trailing blanks. A position outside the window's
 * storage: message 214 in the error record and NULL. */
TRV_API char *trv_sequence_db_code_get(void *window, int position);
TRV_API char *trv_sequence_db_prottyp_get(void *window, int position);
/* Residue type of residue `residue` of the chain at `position`: the byte
 * seq(iseq(position + 1) - iseq(1) + residue + 1), sign-extended. A
 * position or a residue outside the window's storage: message 214 in the
 * error record and 0. */
TRV_API int trv_sequence_db_restype_get(void *window, int position, int residue);

TRV_END_C

#endif
