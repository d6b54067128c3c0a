# The compiler cache, on its own so that a small project (the test harness's
# self-test, scripts/selftest-harness.sh) compiles through the same launcher
# as the suite. Every compile goes through ccache when it is installed
# (scripts/install-deps.sh installs it). The launcher made in the build folder sets ccache up so that
# another checkout of the same sources hits what this one compiled: paths are
# taken relative to the source root, the build folder's path is not hashed,
# and precompiled headers may be cached. The cache lies in the user's cache
# folder ($XDG_CACHE_HOME/velstra-ccache, or $CCACHE_DIR when set), bounded by
# VELSTRA_CCACHE_SIZE.
option(VELSTRA_CCACHE "Compile through ccache when it is installed" ON)
set(VELSTRA_CCACHE_SIZE "10G" CACHE STRING "Largest size of the compiler cache")
if(VELSTRA_CCACHE)
  find_program(VELSTRA_CCACHE_PROGRAM ccache)
  if(VELSTRA_CCACHE_PROGRAM)
    # The launcher (a shell script) reads the ccache program, the source
    # folder and the cache's size as data, one a line, from a file beside it:
    # a path may hold a space, an apostrophe, a $ or a backquote, and none
    # becomes script text. ccache takes "$NAME" in a setting for the
    # environment's NAME: a $ goes to it as ${VELSTRA_DOLLAR}, which the
    # launcher sets to "$".
    # (Written only when it changes; file(CONFIGURE) would read "${...}" in
    # a path as a variable of its own.)
    string(REPLACE "$" "\${VELSTRA_DOLLAR}" _velstra_base_dir "${PROJECT_SOURCE_DIR}")
    set(_velstra_settings "${VELSTRA_CCACHE_PROGRAM}\n${_velstra_base_dir}\n${VELSTRA_CCACHE_SIZE}\n")
    set(_velstra_settings_old "")
    if(EXISTS ${CMAKE_BINARY_DIR}/ccache-launch.settings)
      file(READ ${CMAKE_BINARY_DIR}/ccache-launch.settings _velstra_settings_old)
    endif()
    if(NOT _velstra_settings_old STREQUAL _velstra_settings)
      file(WRITE ${CMAKE_BINARY_DIR}/ccache-launch.settings "${_velstra_settings}")
    endif()
    configure_file(${CMAKE_CURRENT_LIST_DIR}/ccache-launch.in ${CMAKE_BINARY_DIR}/ccache-launch COPYONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_BINARY_DIR}/ccache-launch)
  endif()
endif()
