# adc8log's network outputs, each a SweepOutput beside the file: the
# Prometheus metrics endpoint, the MQTT publisher and the Modbus TCP server,
# on Debian's libraries.
find_package(prometheus-cpp CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
pkg_check_modules(MODBUS REQUIRED IMPORTED_TARGET libmodbus)

target_sources(adc8log_core PRIVATE network_address.cpp metrics_output.cpp mqtt_output.cpp modbus_output.cpp)
target_link_libraries(adc8log_core PRIVATE prometheus-cpp::pull PkgConfig::MOSQUITTO PkgConfig::MODBUS)

if(BUILD_TESTING)
  add_executable(adc8log_network_tests tests/network_outputs_test.cpp)
  target_link_libraries(adc8log_network_tests PRIVATE adc8log_core nlohmann_json::nlohmann_json GTest::gmock
                        GTest::gtest_main)
  gtest_discover_tests(adc8log_network_tests)
endif()
