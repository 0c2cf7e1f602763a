# Read by cpack before it builds the packages (CPACK_PROJECT_CONFIG_FILE).
# Every package's description starts with its own summary line
# (desktop/CMakeLists.txt); CPack would otherwise put the project's one
# summary in front of each.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
