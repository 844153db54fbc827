# Installation as a portable application.
#
# The reader finds its "books", "stats" and "notes" folders by walking up from
# the folder of its executable, and writes into them. So it is installed into
# a folder of the user's own, never into the system:
#
#   cmake --install build --prefix ~/Quillmere
#
# Linux:  bin/quillmere, books/ (with the sample books), stats/, notes/,
#         share/applications/quillmere.desktop and the icon under share/icons.
# macOS:  Quillmere.app beside books/, stats/ and notes/.
#
# Files the user already has in books/, stats/ and notes/ are never replaced.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/Quillmere" CACHE PATH
      "Where to install Quillmere (a folder of your own)" FORCE)
endif()

set(_quillmere_packaging "${CMAKE_CURRENT_SOURCE_DIR}/packaging")
file(GLOB _quillmere_samples CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/sample/books/*.txt")

# Runs before anything is copied. A system folder would leave the program
# unable to write its journal, statistics and notes (or, installed by root,
# leave every other user unable to), so it is refused outright.
install(CODE [[
  # The install script strips a final "/", so the root arrives empty.
  if(CMAKE_INSTALL_PREFIX STREQUAL "")
    set(_prefix "/")
  else()
    get_filename_component(_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  endif()
  string(REGEX REPLACE "(.)/+$" "\\1" _prefix "${_prefix}")
  set(_system_roots /usr /opt /bin /sbin /lib /lib32 /lib64 /libx32 /etc /var /srv
      /boot /snap /Applications /Library /System)
  set(_refused FALSE)
  if(_prefix STREQUAL "/")
    set(_refused TRUE)
  endif()
  foreach(_root IN LISTS _system_roots)
    if(_prefix STREQUAL _root OR _prefix MATCHES "^${_root}/")
      set(_refused TRUE)
    endif()
  endforeach()
  # Some systems keep the home folders in /var/home.
  if(_prefix MATCHES "^/var/home/[^/]+/")
    set(_refused FALSE)
  endif()
  if(NOT _refused)
    # The nearest folder that already exists must take a new file.
    set(_probe "$ENV{DESTDIR}${_prefix}")
    while(NOT IS_DIRECTORY "${_probe}")
      get_filename_component(_probe "${_probe}" DIRECTORY)
    endwhile()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E touch "${_probe}/.quillmere-install-probe"
                    RESULT_VARIABLE _touch OUTPUT_QUIET ERROR_QUIET)
    if(_touch EQUAL 0)
      file(REMOVE "${_probe}/.quillmere-install-probe")
    else()
      set(_refused TRUE)
    endif()
  endif()
  if(_refused)
    message(FATAL_ERROR
      "Quillmere cannot be installed into ${_prefix}.\n"
      "It is a portable application: it keeps its \"books\", \"stats\" and \"notes\" "
      "folders beside its executable and writes into them while you read, so it "
      "belongs in a folder of your own, not in a system folder or one you cannot "
      "write. Install it like this, for example:\n"
      "  cmake --install <build folder> --prefix ~/Quillmere")
  endif()
]])

# The bundle must be declared before install(TARGETS) below, which decides
# from MACOSX_BUNDLE whether the target goes to bin/ or is a bundle.
if(APPLE)
  # An application bundle: Quillmere.app/Contents/MacOS/Quillmere, with the
  # icon in Contents/Resources and the Qt frameworks added by macdeployqt.
  set(_quillmere_icns "${_quillmere_packaging}/quillmere.icns")
  target_sources(quillmere PRIVATE "${_quillmere_icns}")
  set_target_properties(quillmere PROPERTIES
    MACOSX_BUNDLE TRUE
    OUTPUT_NAME Quillmere
    RESOURCE "${_quillmere_icns}"
    MACOSX_BUNDLE_INFO_PLIST "${CMAKE_CURRENT_SOURCE_DIR}/cmake/Info.plist.in"
    MACOSX_BUNDLE_BUNDLE_NAME Quillmere
    MACOSX_BUNDLE_GUI_IDENTIFIER org.quillmere.Quillmere
    MACOSX_BUNDLE_BUNDLE_VERSION "${PROJECT_VERSION}"
    MACOSX_BUNDLE_SHORT_VERSION_STRING "${PROJECT_VERSION}"
    MACOSX_BUNDLE_ICON_FILE quillmere.icns
    MACOSX_BUNDLE_COPYRIGHT "Quillmere ${PROJECT_VERSION}")
endif()

install(TARGETS quillmere
  RUNTIME DESTINATION bin
  BUNDLE DESTINATION .)

# The three folders, and the sample books where no file of that name exists.
install(CODE "set(_quillmere_samples \"${_quillmere_samples}\")")
install(CODE [[
  foreach(_folder books stats notes)
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${_folder}")
  endforeach()
  foreach(_sample IN LISTS _quillmere_samples)
    get_filename_component(_name "${_sample}" NAME)
    if(EXISTS "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/books/${_name}")
      message(STATUS "Kept: $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/books/${_name}")
    else()
      file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/books" TYPE FILE FILES "${_sample}")
    endif()
  endforeach()
]])

if(APPLE)
  set(_quillmere_qt_bin "")
  if(TARGET Qt${QUILLMERE_QT}::qmake)
    get_target_property(_quillmere_qmake Qt${QUILLMERE_QT}::qmake IMPORTED_LOCATION)
    get_filename_component(_quillmere_qt_bin "${_quillmere_qmake}" DIRECTORY)
  endif()
  find_program(QUILLMERE_MACDEPLOYQT macdeployqt HINTS "${_quillmere_qt_bin}")
  if(QUILLMERE_MACDEPLOYQT)
    install(CODE "set(_quillmere_macdeployqt \"${QUILLMERE_MACDEPLOYQT}\")")
    install(CODE [[
      set(_app "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/Quillmere.app")
      message(STATUS "Adding the Qt frameworks: ${_quillmere_macdeployqt} ${_app}")
      execute_process(COMMAND "${_quillmere_macdeployqt}" "${_app}" -verbose=1
                      RESULT_VARIABLE _deployed)
      if(NOT _deployed EQUAL 0)
        message(FATAL_ERROR "macdeployqt failed on ${_app}")
      endif()
    ]])
  else()
    message(STATUS "macdeployqt not found: the installed bundle will use this machine's Qt")
    install(CODE [[
      message(WARNING "macdeployqt was not found: Quillmere.app uses the Qt libraries "
                      "of this machine and will not run on another one.")
    ]])
  endif()
else()
  # The menu entry and its icon. The entry names the installed program by its
  # absolute path, so it is written when the prefix is known: at install time.
  install(FILES "${_quillmere_packaging}/quillmere.svg"
          DESTINATION share/icons/hicolor/scalable/apps)
  install(CODE "set(_quillmere_desktop_in \"${_quillmere_packaging}/quillmere.desktop.in\")")
  install(CODE [[
    get_filename_component(_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    # Exec quoting of the desktop entry format: a path with a space or
    # another reserved character is put in double quotes, in which ", `, $
    # and \ take a backslash, itself written twice as a string escape.
    set(_exec "${_prefix}/bin/quillmere")
    string(REPLACE "%" "%%" _exec "${_exec}")
    if(_exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
      string(REPLACE "\\" "\\\\\\\\" _exec "${_exec}")
      string(REPLACE "\"" "\\\\\"" _exec "${_exec}")
      string(REPLACE "`" "\\\\`" _exec "${_exec}")
      string(REPLACE "$" "\\\\$" _exec "${_exec}")
      set(_exec "\"${_exec}\"")
    endif()
    set(QUILLMERE_DESKTOP_EXEC "${_exec}")
    set(_icon "${_prefix}/share/icons/hicolor/scalable/apps/quillmere.svg")
    string(REPLACE "\\" "\\\\" QUILLMERE_DESKTOP_ICON "${_icon}")
    file(READ "${_quillmere_desktop_in}" _entry)
    string(CONFIGURE "${_entry}" _entry @ONLY)
    set(_desktop "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/quillmere.desktop")
    message(STATUS "Installing: ${_desktop}")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
    file(WRITE "${_desktop}" "${_entry}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_desktop}")
  ]])
endif()
