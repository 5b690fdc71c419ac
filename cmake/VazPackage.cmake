# The Debian package of the application, made by CPack from the install rules: the
# program, the web module, the resources and the desktop entry with its scheme handlers.
#
#   cpack --config <build>/CPackConfig.cmake        (or: cmake --build <build> --target package)
#
# The package installs under /usr whatever prefix the tree was configured with: the program
# finds its resources and its web module from its own folder, and the desktop entry is
# written for the prefix it is installed under. The libraries it links are declared by
# dpkg-shlibdeps (from dpkg-dev); what it opens at run time is declared by name below.

set(VAZ_PACKAGE_MAINTAINER "Dazodoz Roduvov developers" CACHE STRING
  "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dazodoz-roduvov)
set(CPACK_PACKAGE_VENDOR "Dazodoz")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Authenticator and wallet for the Dazodoz Roduvov identity and payment service")
set(CPACK_PACKAGE_DESCRIPTION
  "Enrols the computer as its holder's authenticator, approves sign, identification and\n\
payment requests from web pages, other applications and the service, and shows the\n\
holder's Divo account. Opens links of the ridizavodurirav and cc2 schemes.")
set(CPACK_PACKAGE_CONTACT "${VAZ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installs into the staging folder through DESTDIR, so that the install rules see the
# package's own prefix (the desktop entry names the program under it).
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time, so no linked library names them: the Roboto type of the screens,
# and the web engine's helper process that every web page runs in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-roboto-unhinted, libqt6webenginecore6-bin")
# Without a Secret Service the keys are protected by file permissions only; without Qt's
# translations its file picker and standard buttons speak English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, qt6-translations-l10n")
include(CPack)
