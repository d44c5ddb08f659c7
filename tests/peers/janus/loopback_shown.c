/* Loaded into janus by the test's far end: the loopback interface is listed as an ordinary
 * one, so Janus (which passes over loopback interfaces when it gathers ICE candidates) offers
 * 127.0.0.1 and the tests stay on loopback. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <ifaddrs.h>
#include <net/if.h>

int getifaddrs(struct ifaddrs** list)
{
    int (*real)(struct ifaddrs**) = (int (*)(struct ifaddrs**))dlsym(RTLD_NEXT, "getifaddrs");
    int answer = real(list);
    if (answer == 0)
        for (struct ifaddrs* i = *list; i; i = i->ifa_next)
            i->ifa_flags &= ~(unsigned)IFF_LOOPBACK;
    return answer;
}
