/* Symbol visibility for the exported C interface. */
#ifndef TARVESSE_EXPORT_H
#define TARVESSE_EXPORT_H

#if defined(TRV_BUILDING_LIBRARY)
#define TRV_API __attribute__((visibility("default")))
#else
#define TRV_API
#endif

#ifdef __cplusplus
#define TRV_BEGIN_C extern "C" {
#define TRV_END_C }
#else
#define TRV_BEGIN_C
#define TRV_END_C
#endif

#endif
