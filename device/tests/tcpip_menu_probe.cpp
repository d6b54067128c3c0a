// A program that uses only the TCP/IP link and the menu model; its build
// proves that such a program links neither Bluetooth nor D-Bus.
#include "common/comm_layer_TCPIP.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "device/ZV_Menu.h"
#include <cstdio>

int main()
{
    velstra::CZV_Menu menu;
    velstra::TDConfiguration config;
    velstra::TDCommunication comm(&config);
    comm.createTCPIP();
    std::printf("%d %d\n", menu.RecordCount, comm.Link() != nullptr ? 1 : 0);
    return 0;
}
