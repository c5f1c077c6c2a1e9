# adc8log's network outputs, each a SweepOutput beside the file: the
# Prometheus metrics endpoint on the recorder's HTTP server and the MQTT
# publisher, on Debian's libraries.
find_package(prometheus-cpp CONFIG REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
pkg_check_modules(XCRYPT REQUIRED IMPORTED_TARGET libxcrypt)

# The web configuration's reader on its own, for the fuzzer too.
add_library(adc8log_web_config STATIC web_config.cpp)
target_include_directories(adc8log_web_config PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(adc8log_web_config PRIVATE yaml-cpp)

target_sources(adc8log_core PRIVATE network_address.cpp http_server.cpp metrics_output.cpp mqtt_output.cpp)
target_link_libraries(adc8log_core PUBLIC adc8log_web_config
                      PRIVATE prometheus-cpp::core PkgConfig::MICROHTTPD PkgConfig::GNUTLS PkgConfig::XCRYPT
                      PkgConfig::MOSQUITTO)

if(BUILD_TESTING)
  add_executable(adc8log_network_tests tests/network_outputs_test.cpp tests/http_server_test.cpp)
  target_link_libraries(adc8log_network_tests PRIVATE adc8log_core nlohmann_json::nlohmann_json GTest::gmock
                        GTest::gtest_main)
  gtest_discover_tests(adc8log_network_tests)
endif()
