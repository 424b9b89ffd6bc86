# Debian's JUCE leaves out its bundled codecs and image libraries; link the system ones.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KELVANE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)
