# Where the installed probe finds its settings and its documentation, and its service unit
# configured for them; for the install rules and for the test of the unit.
set(IPTV_PACKAGE_NAME iptv-velmora)
set(IPTVPROBE_CONFIG_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/iptvprobe)
set(IPTVPROBE_DOC_DIR ${CMAKE_INSTALL_FULL_DATAROOTDIR}/doc/${IPTV_PACKAGE_NAME})

# Writes the probe's service unit to `output`, its ExecStart running the program `probe`.
function(iptvprobe_configure_unit output probe)
    set(IPTVPROBE_PATH ${probe})
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/systemd/iptvprobe@.service.in ${output}
                   @ONLY)
endfunction()
