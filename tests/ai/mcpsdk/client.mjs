// The MCP SDK's own client against our tool server. Arguments: port, token ("-" for none),
// origin ("-" for none), then tool calls as name=argumentsJson. Prints one JSON line per step.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [port, token, origin, ...calls] = process.argv.slice(2);
const headers = {};
if (token !== "-") headers.Authorization = `Bearer ${token}`;
if (origin !== "-") headers.Origin = origin;
const say = (o) => process.stdout.write(JSON.stringify(o) + "\n");

const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
  requestInit: { headers },
});
const client = new Client({ name: "zomo-test-peer", version: "1.0.0" });
try {
  await client.connect(transport);
  say({ step: "initialized", server: client.getServerVersion() });
  const listed = await client.listTools();
  say({ step: "listed", count: listed.tools.length, names: listed.tools.map((t) => t.name) });
  for (const c of calls) {
    const at = c.indexOf("=");
    const name = at < 0 ? c : c.slice(0, at);
    const args = at < 0 ? {} : JSON.parse(c.slice(at + 1));
    const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 30000 });
    say({ step: "called", name, isError: result.isError === true, text: result.content?.[0]?.text ?? "" });
  }
  await client.close();
  say({ step: "done" });
} catch (e) {
  say({ step: "failed", message: String(e && e.message ? e.message : e), code: e && e.code });
  process.exitCode = 2;
}
