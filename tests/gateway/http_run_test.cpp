// korvane-gateway's HTTP side against korvane-sim: the tags as the
// simulator holds them, writes guarded by the token, bad bodies that write
// nothing, the event stream, the trends, /metrics through promtool, the
// page's files without a way out of the web root, and the tag list's check.
#include <httplib.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "gateway_fixture.h"

namespace gatewaytest {

ToolRun Promtool(const std::string& text);  // metrics_test.cpp

namespace {

struct HttpRun {
  ScratchDir dir;
  Simulator sim{dir};
  std::unique_ptr<Background> gateway;
  int port = 0;

  explicit HttpRun(bool missing = false) {
    const std::string web = dir.path() + "/web";
    std::filesystem::create_directory(web);
    dir.Write("web/index.html", "<html>live</html>");
    dir.Write("web/app.js", "let x = 1;");
    dir.Write("secret.txt", "outside the web root");
    dir.Write("dygraph.min.js", "/* plot */");
    gateway = StartGateway({"--tags", TagList(dir, missing), "--port", sim.port(), "--http",
                            "127.0.0.1:0", "--http-token-file", dir.Write("token", "s3cret\n"),
                            "--web-root", web, "--dygraphs-dir", dir.path()},
                           // The unit that is there waits behind the one that is not.
                           missing ? "30" : "5");
    port = HttpPortOf(*gateway);
  }
  Json Tag(const std::string& name) {
    return Json::parse(HttpGet(port, "/api/tags/" + name).body, nullptr, false);
  }
  // Waits until the tag's quality is the one given.
  bool WaitQuality(const std::string& name, const std::string& quality) {
    for (int i = 0; i < 1000; ++i) {
      if (Tag(name).value("quality", "") == quality) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST(Http, TagsShowTheSimulatorsValues) {
  HttpRun run;
  ASSERT_NE(run.port, 0);
  for (const char* tag : {"supply", "room_sp", "counter", "room", "outdoor"})
    ASSERT_TRUE(run.WaitQuality(tag, "good")) << tag;
  const Json all = Json::parse(HttpGet(run.port, "/api/tags").body, nullptr, false);
  ASSERT_EQ(all.size(), 5u) << all.dump();
  EXPECT_EQ(all[0]["name"], "supply");
  EXPECT_EQ(all[0]["unit"], "1:5");
  EXPECT_EQ(all[0]["point"], "SP1.0");
  EXPECT_EQ(all[0]["engineering_unit"], "°C");
  EXPECT_EQ(all[0]["writable"], false);
  EXPECT_EQ(all[0]["value"].get<double>(), Number(run.sim.Get("1:5", "1.0.0")));
  EXPECT_EQ(all[2]["value"].get<double>(), Number(run.sim.Get("1:5", "1.0.5")) * 0.1);
  EXPECT_EQ(all[3]["value"], run.sim.Get("1:5", "3.0.0"));
  EXPECT_EQ(all[3]["description"], "Room, name");
  EXPECT_EQ(all[4]["value"].get<double>(), Number(run.sim.Get("1:5", "12.0.0")) * 2 - 1);
  const Json one = run.Tag("supply");
  EXPECT_EQ(one["result"], 0);
  EXPECT_EQ(one["meaning"], "success");
  EXPECT_LT(one["age"].get<double>(), 1.5);
  EXPECT_EQ(HttpGet(run.port, "/api/tags/nosuch").status, 404);
}

TEST(Http, APutNeedsTheTokenAndAGoodBodyAndWritesTheSimulator) {
  HttpRun run;
  ASSERT_TRUE(run.WaitQuality("room_sp", "good"));
  const std::string before = run.sim.Get("1:5", "1.0.1");
  EXPECT_EQ(HttpPut(run.port, "/api/tags/room_sp", "23", "").status, 401);
  EXPECT_EQ(HttpPut(run.port, "/api/tags/room_sp", "23", "s3cre").status, 401);
  EXPECT_EQ(HttpPut(run.port, "/api/tags/room_sp", "23", "s3cretx").status, 401);
  HttpAnswer bad = HttpPut(run.port, "/api/tags/room_sp", "twenty", "s3cret");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("is not a value"), std::string::npos) << bad.body;
  EXPECT_EQ(HttpPut(run.port, "/api/tags/supply", "23", "s3cret").status, 400);
  EXPECT_EQ(HttpPut(run.port, "/api/tags/nosuch", "23", "s3cret").status, 404);
  EXPECT_EQ(run.sim.Get("1:5", "1.0.1"), before);
  EXPECT_EQ(run.sim.Get("1:5", "1.0.0"), "21.50");
  HttpAnswer ok = HttpPut(run.port, "/api/tags/room_sp", "{\"value\": 23}", "s3cret");
  EXPECT_EQ(ok.status, 200) << ok.body;
  const Json answer = Json::parse(ok.body, nullptr, false);
  EXPECT_EQ(answer["status"], "ok");
  EXPECT_EQ(answer["result"], 0);
  EXPECT_EQ(run.sim.Get("1:5", "1.0.1"), "23.00");
}

TEST(Http, TheEventStreamTellsOfAChangeInTheSimulator) {
  HttpRun run;
  ASSERT_TRUE(run.WaitQuality("supply", "good"));
  httplib::Client client("127.0.0.1", run.port);
  std::string stream;
  bool changed = false;
  std::thread change([&run] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.sim.Set("1:5", "1.0.0", "26.5");
  });
  auto res = client.Get("/events", [&](const char* data, size_t size) {
    stream.append(data, size);
    changed = stream.find("\"name\":\"supply\"") != std::string::npos &&
              stream.find("\"value\":26.5") != std::string::npos;
    return !changed && stream.size() < 1000000;
  });
  change.join();
  EXPECT_TRUE(changed) << stream;
  // Every event is a tag object on one data line.
  EXPECT_EQ(stream.rfind("event: tag\ndata: {", 0), 0u) << stream;
  const size_t at = stream.find("\"value\":26.5");
  const size_t start = stream.rfind("data: ", at) + 6;
  const Json event = Json::parse(stream.substr(start, stream.find('\n', start) - start));
  EXPECT_EQ(event["name"], "supply");
  EXPECT_EQ(event["quality"], "good");
  // The trend holds the values read, the change among them.
  const Json history =
      Json::parse(HttpGet(run.port, "/api/history?tags=supply,room,nosuch").body, nullptr, false);
  ASSERT_EQ(history.size(), 1u) << history.dump();
  ASSERT_GE(history["supply"].size(), 2u);
  EXPECT_EQ(history["supply"].back()[1], 26.5);
  EXPECT_EQ(history["supply"].front()[1], 21.5);
}

TEST(Http, MetricsOfTheRunningGatewayPassPromtool) {
  HttpRun run;
  ASSERT_TRUE(run.WaitQuality("supply", "good"));
  HttpAnswer metrics = HttpGet(run.port, "/metrics");
  ASSERT_EQ(metrics.status, 200);
  EXPECT_NE(metrics.body.find("korvane_gateway_tag_value{tag=\"supply\",unit=\"°C\"} 21.5\n"),
            std::string::npos)
      << metrics.body;
  EXPECT_NE(metrics.body.find("korvane_gateway_channel_open{channel=\"0\",port=\"" +
                              run.sim.port() + "\"} 1"),
            std::string::npos)
      << metrics.body;
  EXPECT_NE(metrics.body.find("name=\"DCB Requests\"}"), std::string::npos);
  ToolRun check = Promtool(metrics.body);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST(Http, ThePagesFilesAndNothingOutsideTheWebRoot) {
  HttpRun run;
  ASSERT_NE(run.port, 0);
  EXPECT_EQ(HttpGet(run.port, "/").body, "<html>live</html>");
  EXPECT_EQ(HttpGet(run.port, "/static/app.js").body, "let x = 1;");
  EXPECT_EQ(HttpGet(run.port, "/static/dygraphs/dygraph.min.js").body, "/* plot */");
  for (const char* path :
       {"/static/../secret.txt", "/static/%2e%2e/secret.txt", "/static/..%2fsecret.txt",
        "/static/.hidden", "/static/", "/static/dygraphs/../../secret.txt", "/static/nothere.js"}) {
    HttpAnswer a = HttpGet(run.port, path);
    EXPECT_EQ(a.body.find("outside the web root"), std::string::npos) << path;
    EXPECT_GE(a.status, 400) << path;
  }
}

TEST(Http, AUnitNotOnTheLineIsStaleWithTheReason) {
  HttpRun run(true);
  ASSERT_TRUE(run.WaitQuality("supply", "good"));
  // The driver gives up on the unit after its resends.
  for (int i = 0; i < 1000 && run.Tag("missing").value("meaning", "").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const Json missing = run.Tag("missing");
  EXPECT_EQ(missing["quality"], "stale") << missing.dump();
  EXPECT_TRUE(missing["value"].is_null());
  EXPECT_FALSE(missing["meaning"].get<std::string>().empty());
}

TEST(Check, EveryWrongRowWithItsLineAndNothingStarted) {
  ScratchDir dir;
  const std::string good = TagList(dir);
  ToolRun ok = RunTool(GatewayPath(), {"--check", "--tags", good, "--db", SampleDatabase()});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_NE(ok.out.find("5 tags, all rows right"), std::string::npos) << ok.out;
  // The same from a settings file, as a systemd instance gives it.
  const std::string settings =
      dir.Write("gateway.conf",
                "# settings\ncheck = true\ntags = " + good + "\ndb = " + SampleDatabase() + "\n");
  ToolRun fromFile = RunTool(GatewayPath(), {"--settings", settings});
  EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
  EXPECT_NE(fromFile.out.find("5 tags, all rows right"), std::string::npos) << fromFile.out;
  const std::string bad = dir.Write("bad.csv",
                                    "name,unit,point,type,interval\n"
                                    "a,1:5,SP1.0,real,1\n"
                                    "b,1:5,QQ1.0,real,1\n"
                                    "c,1:5,SP1.0,real,0\n");
  ToolRun check = RunTool(GatewayPath(), {"--check", bad, "--db", SampleDatabase()});
  EXPECT_EQ(check.exitCode, 3);
  EXPECT_NE(check.err.find(bad + ":3: "), std::string::npos) << check.err;
  EXPECT_NE(check.err.find(bad + ":4: interval outside"), std::string::npos) << check.err;
  // The gateway does not start on such a list: it ends before any HTTP.
  ToolRun run = RunTool(GatewayPath(), {"--tags", bad, "--db", SampleDatabase(), "--http",
                                        "127.0.0.1:0", "--port", "tcp:127.0.0.1:1"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err.find("HTTP on"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace gatewaytest
