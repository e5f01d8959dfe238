// The gateway's connection to a broker that wants TLS and a password: the
// CA file and the credentials file let it in, the password never shows in
// its output, and a wrong password is refused by the broker.
#include <signal.h>

#include "gateway_fixture.h"

namespace gatewaytest {
namespace {

// A CA and a server certificate for 127.0.0.1, made with openssl.
bool MakeCertificates(const ScratchDir& dir) {
  const std::string d = dir.path();
  const std::string script =
      "cd '" + d +
      "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 "
      "-subj /CN=test-ca && openssl req -newkey rsa:2048 -nodes -keyout server.key -out "
      "server.csr -subj /CN=127.0.0.1 && printf 'subjectAltName=IP:127.0.0.1\\n' > san.txt && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
      "-days 1 -extfile san.txt && mosquitto_passwd -b -c pw plant 'pa55-w0rd!' && "
      // A broker started as root reads its files as the user mosquitto.
      "chmod 755 . && chmod 644 ca.pem server.pem server.key pw";
  return RunTool("/bin/sh", {"-c", script + " >/dev/null 2>&1"}).exitCode == 0;
}

// One broker: a plain listener for the test's client and a TLS listener
// with passwords for the gateway.
std::string BrokerConfig(const ScratchDir& dir, int plain, int tls) {
  const std::string d = dir.path();
  return "per_listener_settings true\npersistence false\n"
         "listener " +
         std::to_string(plain) +
         " 127.0.0.1\nallow_anonymous true\n"
         "listener " +
         std::to_string(tls) + " 127.0.0.1\nallow_anonymous false\npassword_file " + d +
         "/pw\ncafile " + d + "/ca.pem\ncertfile " + d + "/server.pem\nkeyfile " + d +
         "/server.key\n";
}

TEST(MqttTls, TheCaFileAndTheCredentialsLetTheGatewayInAndThePasswordIsNotShown) {
  ScratchDir dir;
  ASSERT_TRUE(MakeCertificates(dir));
  Simulator sim(dir);
  const int plain = FreePort(), tls = FreePort();
  Broker broker(dir, plain, BrokerConfig(dir, plain, tls));
  auto gateway = StartGateway({"--tags", TagList(dir), "--port", sim.port(), "--http", "off",
                               "--mqtt", "127.0.0.1:" + std::to_string(tls), "--mqtt-prefix", "p",
                               "--mqtt-ca", dir.path() + "/ca.pem", "--mqtt-credentials",
                               dir.Write("credentials", "plant\npa55-w0rd!\n")});
  Watcher w(plain, "p/#");
  auto supply = w.WaitFor("p/supply", [](const Watcher::Message& m) {
    return Json::parse(m.payload, nullptr, false).value("quality", "") == "good";
  });
  ASSERT_TRUE(supply) << gateway->Stop(SIGTERM).out;
  EXPECT_EQ(Json::parse(supply->payload)["value"], 21.5);
  const ToolRun run = gateway->Stop(SIGTERM);
  EXPECT_NE(run.out.find("MQTT 127.0.0.1:" + std::to_string(tls) + " connected"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("pa55"), std::string::npos) << run.out;
}

TEST(MqttTls, AWrongPasswordIsRefusedAndNotShown) {
  ScratchDir dir;
  ASSERT_TRUE(MakeCertificates(dir));
  Simulator sim(dir);
  const int plain = FreePort(), tls = FreePort();
  Broker broker(dir, plain, BrokerConfig(dir, plain, tls));
  auto gateway = StartGateway({"--tags", TagList(dir), "--port", sim.port(), "--http", "off",
                               "--mqtt", "127.0.0.1:" + std::to_string(tls), "--mqtt-prefix", "p",
                               "--mqtt-ca", dir.path() + "/ca.pem", "--mqtt-credentials",
                               dir.Write("credentials", "plant\nwrong-s3cret\n")});
  std::string seen;
  ASSERT_TRUE(gateway->WaitForLine("refused the connection", &seen)) << seen;
  const ToolRun run = gateway->Stop(SIGTERM);
  EXPECT_EQ(run.out.find("wrong-s3cret"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace gatewaytest
