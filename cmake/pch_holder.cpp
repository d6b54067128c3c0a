// Holds the shared precompiled headers of the build (cmake/Velstra.cmake).
