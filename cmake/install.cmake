# What `cmake --install` puts where, in components:
#   daemon  kelvad itself
#   board   the board's files around it: sample configuration, init script
#   sim     the virtual gateway on a PC: board CLI, tools, the stand-in child
#           programs, the systemd template unit and its start helper
#   man     the manual pages
# Without --component everything is installed. The daemon's own files live
# at fixed paths (/usr/local/etc/server.conf, /var/run/server.pid ...)
# whatever the prefix, so the configuration and the init script have
# absolute destinations; DESTDIR applies to them as to the rest.
include(GNUInstallDirs)

set(KELVAD_CONFIG_DIR "/usr/local/etc" CACHE PATH "Where the daemon reads server.conf (fixed in the daemon)")
set(KELVAD_INIT_DIR "/etc/init.d" CACHE PATH "Where the board's init scripts go")
set(KELVAD_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE PATH "Where the systemd template unit goes")
set(KELVAD_HELPER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/kelvad")

if(KELVAD_FUZZ)
  return()
endif()

# Installs TEMPLATE as DIR/NAME with @SBINDIR@, @BINDIR@ and @HELPERDIR@ replaced by the
# absolute directories of this install: the prefix is known only at install
# time (cmake --install --prefix), so the text is made then.
function(kelvad_install_template template dir name mode component)
  install(CODE "
    file(READ \"${template}\" text)
    string(REPLACE \"@SBINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}\" text \"\${text}\")
    string(REPLACE \"@BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" text \"\${text}\")
    string(REPLACE \"@HELPERDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${KELVAD_HELPER_DIR}\" text \"\${text}\")
    set(at \"${dir}\")
    if(NOT IS_ABSOLUTE \"\${at}\")
      set(at \"\${CMAKE_INSTALL_PREFIX}/\${at}\")
    endif()
    set(at \"\$ENV{DESTDIR}\${at}\")
    message(STATUS \"Installing: \${at}/${name}\")
    file(MAKE_DIRECTORY \"\${at}\")
    file(WRITE \"\${at}/${name}\" \"\${text}\")
    file(CHMOD \"\${at}/${name}\" FILE_PERMISSIONS ${mode})" COMPONENT ${component})
endfunction()

install(TARGETS kelvad RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT daemon)

# The sample always lands beside the live file as server.conf.sample; the
# live file only when there is none, so an install never replaces an edited one.
install(FILES ${PROJECT_SOURCE_DIR}/etc/server.conf DESTINATION ${KELVAD_CONFIG_DIR}
        RENAME server.conf.sample COMPONENT board)
install(CODE "
  set(live \"\$ENV{DESTDIR}${KELVAD_CONFIG_DIR}/server.conf\")
  if(EXISTS \"\${live}\" OR IS_SYMLINK \"\${live}\")
    message(STATUS \"Kept: \${live}\")
  else()
    message(STATUS \"Installing: \${live}\")
    file(COPY_FILE \"${PROJECT_SOURCE_DIR}/etc/server.conf\" \"\${live}\")
  endif()" COMPONENT board)
kelvad_install_template(${PROJECT_SOURCE_DIR}/packaging/board/kelvad.init ${KELVAD_INIT_DIR} kelvad
  "OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE" board)

set(kelvad_tools kelvad-board kelvad-isdn kelvad-asn1 kelvad-mon-agent)
if(TARGET kelvad-ctl)
  list(APPEND kelvad_tools kelvad-ctl)
endif()
# kelvad-snmp where the SNMP agent library is: the tool, its unit, its MIB
# with the SMIv2 base modules it needs.
if(TARGET kelvad-snmp)
  list(APPEND kelvad_tools kelvad-snmp)
  kelvad_install_template(${PROJECT_SOURCE_DIR}/packaging/sim/kelvad-snmp.service ${KELVAD_SYSTEMD_UNIT_DIR}
    kelvad-snmp.service "OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ" sim)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/mibs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kelvad/mibs COMPONENT sim)
endif()
install(TARGETS ${kelvad_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
# The simulated board links the sandbox's helper programs to this binary; an
# installed daemon finds it here, relative to itself.
install(TARGETS kelvad-sim-child RUNTIME DESTINATION ${KELVAD_HELPER_DIR} COMPONENT sim)
file(RELATIVE_PATH kelvad_child_from_daemon /p/${CMAKE_INSTALL_SBINDIR} /p/${KELVAD_HELPER_DIR}/kelvad-sim-child)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/platform/sim/modems/children.cpp DIRECTORY ${PROJECT_SOURCE_DIR}/platform APPEND PROPERTY
             COMPILE_DEFINITIONS KELVAD_SIM_CHILD_INSTALLED="${kelvad_child_from_daemon}")
kelvad_install_template(${PROJECT_SOURCE_DIR}/packaging/sim/kelvad-sim-prepare ${KELVAD_HELPER_DIR} kelvad-sim-prepare
  "OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE" sim)
kelvad_install_template(${PROJECT_SOURCE_DIR}/packaging/sim/kelvad-sim@.service ${KELVAD_SYSTEMD_UNIT_DIR}
  kelvad-sim@.service "OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ" sim)

file(GLOB kelvad_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/man/*.[1-8])
foreach(page IN LISTS kelvad_man_pages)
  string(REGEX REPLACE ".*\\.([1-8])$" "\\1" section "${page}")
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT man)
endforeach()
