# pylix_exporter as operators receive it: the Prometheus rules and Grafana
# dashboard in the SDK (share/pylix/prometheus/), and an MSI per
# architecture (package/pylix_exporter-VERSION-ARCH.msi) that installs the
# exporter, pylix.dll, the operator pages and the same rules and dashboard to
# Program Files and creates the service. The MSI is built by Debian's wixl
# (msitools); packaging/msi/ holds its source.
if(NOT TARGET pylix_exporter)
  return()
endif()

set(PYLIX_PROMETHEUS_FILES ${CMAKE_SOURCE_DIR}/packaging/prometheus/pylix.rules.yml
                           ${CMAKE_SOURCE_DIR}/packaging/prometheus/pylix-dashboard.json)
install(FILES ${PYLIX_PROMETHEUS_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/pylix/prometheus)

# The pages an operator reads, beside the exporter in the MSI's folder (with
# the landing page's picture that exporter.md shows).
set(PYLIX_EXPORTER_PAGES ${CMAKE_SOURCE_DIR}/docs/exporter.md ${CMAKE_SOURCE_DIR}/docs/exporter-fleet.md
                         ${CMAKE_SOURCE_DIR}/docs/exporter-landing.png)

find_program(PYLIX_WIXL wixl REQUIRED)
find_program(PYLIX_MSIINFO msiinfo REQUIRED)
find_program(PYLIX_MSIBUILD msibuild REQUIRED)
set(PYLIX_MAKE_MSI ${CMAKE_SOURCE_DIR}/packaging/msi/MakeMsi.cmake)
set(PYLIX_EXPORTER_WXS ${CMAKE_SOURCE_DIR}/packaging/msi/pylix_exporter.wxs)
# Everything MakeMsi.cmake needs but the version and where to build; the
# tests build newer versions from the same arguments. Lists inside an
# argument keep their semicolons through $<SEMICOLON>.
string(REPLACE ";" "$<SEMICOLON>" pages "${PYLIX_EXPORTER_PAGES}")
string(REPLACE ";" "$<SEMICOLON>" prometheus "${PYLIX_PROMETHEUS_FILES}")
set(PYLIX_MAKE_MSI_ARGUMENTS
  -DWXS=${PYLIX_EXPORTER_WXS} -DARCH=${PYLIX_ARCH_NAME}
  -DEXPORTER=$<TARGET_FILE:pylix_exporter> -DLIBRARY=$<TARGET_FILE:pylix> -DSTRIP=${CMAKE_STRIP}
  -DPAGES=${pages} -DPROMETHEUS=${prometheus}
  -DWIXL=${PYLIX_WIXL} -DMSIINFO=${PYLIX_MSIINFO} -DMSIBUILD=${PYLIX_MSIBUILD})
set(PYLIX_EXPORTER_MSI ${CMAKE_BINARY_DIR}/package/pylix_exporter-${PROJECT_VERSION}-${PYLIX_ARCH_NAME}.msi)
add_custom_command(OUTPUT ${PYLIX_EXPORTER_MSI}
  COMMAND ${CMAKE_COMMAND} ${PYLIX_MAKE_MSI_ARGUMENTS} -DVERSION=${PROJECT_VERSION}
          -DSTAGE=${CMAKE_BINARY_DIR}/msi-stage -DOUTPUT=${PYLIX_EXPORTER_MSI} -P ${PYLIX_MAKE_MSI}
  DEPENDS pylix_exporter pylix ${PYLIX_MAKE_MSI} ${PYLIX_EXPORTER_WXS} ${PYLIX_EXPORTER_PAGES}
          ${PYLIX_PROMETHEUS_FILES}
  COMMENT "Building the exporter's MSI with wixl"
  VERBATIM)
add_custom_target(pylix_exporter_msi ALL DEPENDS ${PYLIX_EXPORTER_MSI})
