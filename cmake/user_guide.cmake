# Where the build puts the user guide's pages (made by resources/help/CMakeLists.txt from their
# template and text tables) and which languages it has, for the modules that carry the guide.
set(BRIMLET_GUIDE_LANGUAGES de en es fr ja zh-Hans)
set(BRIMLET_GUIDE_PAGES_DIR ${PROJECT_BINARY_DIR}/resources/help)
