# The Debian package: `cpack -G DEB` in the build folder makes
# kelvarin_<version>_<arch>.deb with its dependencies computed by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvarin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kelvarin <sviluppo@kelvarin.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelvarin <sviluppo@kelvarin.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads these at run time, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.kelvarin.example")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "promemoria con avvisi nell'area di notifica")
set(CPACK_PACKAGE_DESCRIPTION
"Kelvarin keeps dated reminders and brings them up on time. It lives in
the notification area; once a minute it looks for the reminders that have
come due and raises a small alert window with a sound. Ticking a reminder
closes it or moves it to its next occurrence by one of 38 recurrence kinds
that honour month ends, Italian public holidays and working days.
.
The package also holds kelvarinctl, the command line for the same
reminders, with iCalendar import and export. The interface is Italian.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
