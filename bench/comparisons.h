#pragma once

#include "bench/measure.h"

// Each makes its own input in scratch folders, and throws unless every run, the peer's too, leaves the right
// files.
namespace bench {

// 1 GiB from nginx, against aria2c with twelve connections followed by md5sum.
Outcome fastDownload();

// 192 MiB at 4 MiB/s a connection, against aria2c with six connections followed by md5sum.
Outcome throttledDownload();

// 8,000 of the system's headers from an ESD folder, against dpkg with a gzip archive. Both have the files on
// the disk before they record them.
Outcome installTree();
Outcome uninstallTree();

// All of the system's headers, the same way.
Outcome installAllHeaders();

// The same into a folder of the console user's home, a second user of the system.
Outcome installTreeInHome();
Outcome uninstallTreeInHome();

// Extracting the same 8,000 headers from one zip archive, against unzip; then all of them.
Outcome extractArchive();
Outcome extractAllHeaders();

// Installing and uninstalling 40,000 small files, against the same with 10,000.
Outcome manyFiles();

// Installing 20 tiny packages from nginx, against about what sleeping out every polling interval would cost.
Outcome manyPackages();

}  // namespace bench
