/* The density family: EM density maps. A map is read from an MRC/CCP4 or
 * XPLOR file into a density record (created with trv_density_new), which
 * then serves the density restraint of the objective function and the
 * grid search that fits component models into the map.
 *
 * The map values are reached in place through the array accessors of
 * <tarvesse/arrays.h> (grid (nz, ny, nx), z fastest). Options are single
 * words, any letter case: map format "XPLOR MRC CCP4", filter type "NONE
 * THRESHOLD THRESHOLD2 SQUARE LAPLACIAN", density type "SPHERE GAUSS HYBRID
 * GAUSS_NORM TRACE", correlation type "CCF LCCF". A word outside its list
 * is message 662 (663 for an empty value) and *ierr 1. */
#ifndef TARVESSE_DENSITY_H
#define TARVESSE_DENSITY_H

#include <tarvesse/export.h>
#include <tarvesse/file.h>

TRV_BEGIN_C

/* Reads a map from the open handle `map_file` (binary for MRC/CCP4, text
 * for XPLOR; not closed here) into `density`, with these settings:
 * `em_map_size` (0 any size, else the required cubic edge), the filter and
 * its two parameters `filter_values[0..1]` (threshold, upper clip),
 * `voxel_size` (0: the file's) and `resolution` in Angstrom, the kernel
 * that turns atoms into density, the given origin (an MRC header's origin
 * replaces it when `use_file_origin` is non-zero or when it agrees within
 * 0.01) and the correlation score. The filtered map is copied to
 * "EM_map.<format word as given>" in the current directory, and its sum of
 * squares is stored. A null `filter_values` reads as (0, 0). A read that
 * fails leaves the record as it was; one that succeeds drops the density
 * restraint's set-up for the record (see trv_density_forces), which the next
 * set-up of the objective function makes anew for the new map. */
TRV_API void trv_density_read(void *density, trv_file *map_file, const char *map_format, int em_map_size,
                              const char *filter_type, float voxel_size, float resolution,
                              const float *filter_values, const char *density_type, float origin_x, float origin_y,
                              float origin_z, int use_file_origin, const char *ccf_func_type, int *ierr);

/* Fits component models (PDB files) into the map by grid search and
 * writes the results to the current directory: "bestCC_<stem>" per
 * component, "<stem>_init_<start>.pdb", "<stem>_<start>_<rank>.pdb" and the
 * model maps "<stem>_init.<format>" and "<stem>_best.<format>", where stem
 * is the file's last path element cut or blank-padded to 4 characters.
 * `em_file_format`: map format of the model maps; `dock_order` "INPUT
 * SIZE"; `start_type` "CENTER ENTIRE SPECIFIC"; `translate_type` "NONE
 * RANDOM EXHAUSTIVE"; `num_steps` minimization steps; `angular_step` in
 * degrees (outside (0, 90]: 2 asin(resolution / nz)); `temperature` of the
 * Monte Carlo test; `num_solutions` kept per start. The progress goes to
 * the file `output_file` (created or written over; an open failure sets
 * *ierr and writes nothing). `component_files` is a block of `n_names`
 * names of `name_width` characters each; `component_segments` holds
 * `n_segments` segment counts; both need at least `num_components` entries
 * (867). The map must be cubic (528). The output file is opened only after
 * the arguments, the map and the component files have passed every check,
 * so a refused search leaves an existing file as it was; a failure once the
 * search has begun writing may leave its files partly written. */
TRV_API void trv_density_grid_search(void *density, const char *em_file_format, int num_components,
                                     const char *dock_order, const char *start_type, const char *translate_type,
                                     int num_steps, float angular_step, float temperature, int num_solutions,
                                     const char *output_file, const char *component_files, int name_width,
                                     int n_names, const int *component_segments, int n_segments, int *ierr);

/* The density restraint of `model` against `density` on its own: zeroes
 * the model's derivative arrays, evaluates the restraint with derivatives
 * and the weight of restraint group 37 (EM density) at the model's current
 * schedule step, and returns the energy (weight x score) in *em_energy. It uses the EM
 * state of the latest set-up of the objective function for this density
 * and model; without one, after a grid search or after a successful read
 * into `density`, it returns 0 with the derivatives zeroed and the reason in
 * the error record. A weight of 0 returns 0. */
TRV_API void trv_density_forces(void *density, void *model, float *em_energy);

/* 1 when the host stores integers big-endian, else 0. */
TRV_API int trv_is_bigendian(void);
/* The 4-byte machine stamp of the MRC files written on this host:
 * 0x44 0x44 0 0 on a little-endian host, 0x11 0x11 0 0 on a big-endian one. */
TRV_API void get_machine_stamp(unsigned char *stamp);

TRV_END_C

#endif
