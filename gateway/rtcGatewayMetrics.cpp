/*
 * Renders one TGatewayStats reading as Prometheus text: each metric gets its HELP and TYPE lines
 * followed by a value line. Signed counts are clamped to zero first. The refusal counters share
 * one header and get one labelled line per reason, in enum order. The cluster metrics appear only
 * when the reading is marked as cluster mode.
 */
#include "rtcGatewayMetrics.h"

namespace zorvex {

// Every enumerator has a label; TRefusal::Count, or any cast value outside the enum, falls through
// to "other".
const char* RefusalName(TRefusal r) noexcept {
  switch (r) {
    case TRefusal::Users: return "users";
    case TRefusal::NameTaken: return "name_taken";
    case TRefusal::Password: return "password";
    case TRefusal::QueueFull: return "queue_full";
    case TRefusal::Stuck: return "stuck";
    case TRefusal::Sessions: return "sessions";
    case TRefusal::SessionsPerAddress: return "sessions_per_address";
    case TRefusal::UnprovenPerAddress: return "unproven_per_address";
    case TRefusal::Connections: return "connections";
    case TRefusal::ConnectionsPerAddress: return "connections_per_address";
    case TRefusal::ClusterUnreachable: return "cluster_unreachable";
    case TRefusal::PutLimit: return "put_limit";
    case TRefusal::Unasked: return "unasked";
    case TRefusal::LogIns: return "logins";
    case TRefusal::Count: break;
  }
  return "other";
}

namespace {

// Appends three lines, e.g. name "x", type "gauge", value 3 gives "# HELP x ...", "# TYPE x gauge"
// and "x 3".
void Metric(std::string& out, const char* name, const char* type, const char* help, uint64_t v) {
  out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n' + name +
         ' ' + std::to_string(v) + '\n';
}

// Clamps a negative reading to 0 (e.g. -2 gives 0), so a signed count never prints as a huge
// unsigned value.
uint64_t Gauge(int64_t v) {
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

}  // namespace

std::string MetricsText(const TGatewayStats& s) {
  std::string out;
  Metric(out, "zorvex_gateway_users", "gauge", "Users logged in.", Gauge(s.Users));
  Metric(out, "zorvex_gateway_held_gets", "gauge", "Get calls held open for their users.",
         Gauge(s.HeldGets));
  Metric(out, "zorvex_gateway_queued_items", "gauge", "Items waiting for their receivers.",
         Gauge(s.QueuedItems));
  Metric(out, "zorvex_gateway_queued_bytes", "gauge", "Bytes of the items waiting for their receivers.",
         Gauge(s.QueuedBytes));
  Metric(out, "zorvex_gateway_relayed_items_total", "counter",
         "Data items handed to receivers since the start.", s.RelayedItems);
  Metric(out, "zorvex_gateway_relayed_bytes_total", "counter",
         "Data bytes handed to receivers since the start.", s.RelayedBytes);
  Metric(out, "zorvex_gateway_sessions", "gauge", "Remote-call sessions open.", Gauge(s.Sessions));
  // Written by hand because one HELP and TYPE must head all the labelled lines of this metric.
  out +=
      "# HELP zorvex_gateway_refusals_total Requests, log-ins and connections refused, by reason.\n"
      "# TYPE zorvex_gateway_refusals_total counter\n";
  // Runs over every index below kRefusalCount, so each reason is printed even while its counter is
  // 0.
  for (size_t i = 0; i < kRefusalCount; ++i)
    out += std::string("zorvex_gateway_refusals_total{reason=\"") + RefusalName(static_cast<TRefusal>(i)) +
           "\"} " + std::to_string(s.Refusals[i]) + '\n';
  // When Cluster is false, none of the cluster metrics is written, not even with zero values.
  if (s.Cluster) {
    Metric(out, "zorvex_gateway_cluster_up", "gauge", "1 while the cluster store (Redis) answers.",
           s.ClusterUp ? 1 : 0);
    // Written by hand because the value is a double; std::to_string gives six decimals, e.g.
    // 0.0015 prints as "0.001500".
    out += "# HELP zorvex_gateway_redis_round_trip_seconds Round trip of the last PING to Redis.\n"
           "# TYPE zorvex_gateway_redis_round_trip_seconds gauge\n"
           "zorvex_gateway_redis_round_trip_seconds " + std::to_string(s.RedisRoundTripSeconds) + '\n';
    Metric(out, "zorvex_gateway_cluster_sent_total", "counter", "Messages published to other nodes.",
           s.ClusterSent);
    Metric(out, "zorvex_gateway_cluster_received_total", "counter", "Messages received from other nodes.",
           s.ClusterReceived);
    Metric(out, "zorvex_gateway_cluster_gaps_total", "counter",
           "Messages of other nodes found missing by their sequence numbers.", s.ClusterGaps);
    Metric(out, "zorvex_gateway_cluster_rejected_total", "counter",
           "Messages on Redis not taken: not sealed with the cluster's key, or seen before.", s.ClusterRejected);
    Metric(out, "zorvex_gateway_cluster_undelivered_total", "counter",
           "Items for users of other nodes that no node was subscribed to receive.", s.ClusterUndelivered);
  }
  return out;
}

}  // namespace zorvex
