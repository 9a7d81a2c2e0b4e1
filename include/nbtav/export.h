#ifndef NBTAV_EXPORT_H
#define NBTAV_EXPORT_H

/* Marks what libnbtav.so exports; every other symbol is hidden. */
#define NBTAV_EXPORT __attribute__((visibility("default")))

#endif
