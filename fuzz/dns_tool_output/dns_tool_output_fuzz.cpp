// What the system tools print that the DNS capture and the resolver reader read: the network
// service list, a service's DNS servers, the resolver configuration, the DHCP lease, the interface
// list, and a DNS reply of the loopback probe. Input: the output, given to each reader.

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "platform/macos_dns_capture.h"
#include "platform/macos_system_dns_resolvers.h"

using namespace tarvel;

TARVEL_FUZZ_TARGET(dns_tool_output) {
    const QString output = QString::fromUtf8(input);
    (void)MacosDnsCapture::parseServices(output);
    (void)MacosDnsCapture::parseServers(output);
    (void)MacosDnsCapture::primarySystemResolverIsLoopback(output);
    (void)MacosDnsCapture::answerCount(input);
    (void)MacosSystemDnsResolvers::parseScutilResolvers(output);
    (void)MacosSystemDnsResolvers::parseDhcpNameservers(output);
    (void)MacosSystemDnsResolvers::parseIfList(output);
}
