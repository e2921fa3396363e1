# Writes the systemd user unit with the path of the program as installed, which is known
# only at install time (cmake --install --prefix).
file(READ "${UNIT_SOURCE}" unit)
string(REPLACE "%BINDIR%" "${CMAKE_INSTALL_PREFIX}/${BINDIR}" unit "${unit}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/user/mailfilter.service")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${unit}")
