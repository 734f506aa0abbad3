/* Platform logging library (libslog.so). */
#ifndef KALO_PLATFORM_SLOG_H
#define KALO_PLATFORM_SLOG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Answers 1 when records of `level` are enabled for `module_id`. */
int CheckLogLevel(int module_id, int level);
/* Formats and writes one record. */
int DlogRecord(int module_id, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif
