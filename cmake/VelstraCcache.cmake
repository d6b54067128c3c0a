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
    # The source folder as one word of the launcher (a shell script), quoted
    # whole: a path may hold a space, an apostrophe, a $ or a backquote. ccache
    # takes "$NAME" in a setting for the environment's NAME: a $ goes to it
    # as ${VELSTRA_DOLLAR}, which the launcher sets to "$".
    string(REPLACE "$" "\${VELSTRA_DOLLAR}" VELSTRA_SOURCE_DIR_WORD "${PROJECT_SOURCE_DIR}")
    string(REPLACE "'" "'\\''" VELSTRA_SOURCE_DIR_WORD "${VELSTRA_SOURCE_DIR_WORD}")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/ccache-launch.in ${CMAKE_BINARY_DIR}/ccache-launch @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_BINARY_DIR}/ccache-launch)
  endif()
endif()
