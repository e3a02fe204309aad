#!/usr/bin/env node
// An OPC UA server with the items of an Asuan conveyor controller, on
// loopback, for the station's tests, benchmarks and demo.
//
//   node asuan_plc.js --port PORT [--line Line1] [--flag-type Int32|Boolean]
//                     [--pki DIR] [--test-items] [--boxes FILE [--repeat]]
//                     [--fill-zero] [--interval MS] [--stop-with-parent]
//
// Items (namespace 1, string node ids, in folder <line> under Objects):
//   <line>.DSR          station ready flag   (channel 98, written by the station)
//   <line>.DTR          box waiting flag     (channel 99, raised by the controller)
//   <line>.Data[0..31]  reading string, one character code per item (Int32)
// --test-items adds <line>.Test.{Boolean,Int32,Double,String,Byte} and a
// folder of 150 more variables, for the client library's tests.
//
// --boxes FILE plays the controller's side of the handshake with the reading
// strings of FILE (one a line): when the station's ready flag is 1 and the
// box flag 0, it fills the data channels with the next string (character
// codes; channels past its end are left empty, or hold 0 with --fill-zero,
// as a controller whose Int32 channels cannot be empty), raises the box flag and
// prints "BOX n <string>"; when the station has set the box flag back to 0
// it goes on with the next string, --interval MS later (0 by default).
// --repeat starts the file again at its end.
//
// Prints "READY opc.tcp://127.0.0.1:PORT" once it serves; ends on SIGTERM or
// SIGINT, and with --stop-with-parent also when the process that started it
// is gone. node-opcua is looked up through NODE_PATH.
"use strict";

const opcua = require("node-opcua");
const fs = require("fs");
const os = require("os");
const path = require("path");

function option(name, fallback) {
    const k = process.argv.indexOf("--" + name);
    return k >= 0 && k + 1 < process.argv.length ? process.argv[k + 1] : fallback;
}
const flag = (name) => process.argv.includes("--" + name);

const port = parseInt(option("port", "4840"), 10);
const line = option("line", "Line1");
const flagType = option("flag-type", "Int32");
const pki = option("pki", path.join(os.tmpdir(), "kaldo-plcsim-pki-" + process.getuid()));

async function main() {
    const server = new opcua.OPCUAServer({
        port,
        hostname: "127.0.0.1",
        host: "127.0.0.1",
        alternateHostname: [],
        securityModes: [opcua.MessageSecurityMode.None],
        securityPolicies: [opcua.SecurityPolicy.None],
        allowAnonymous: true,
        serverCertificateManager: new opcua.OPCUACertificateManager({ automaticallyAcceptUnknownCertificate: true, rootFolder: path.join(pki, "server") }),
        userCertificateManager: new opcua.OPCUACertificateManager({ automaticallyAcceptUnknownCertificate: true, rootFolder: path.join(pki, "user") }),
        nodeset_filename: [opcua.nodesets.standard],
        buildInfo: { productName: "kaldo Asuan PLC simulator" },
    });
    await server.initialize();

    const addressSpace = server.engine.addressSpace;
    const ns = addressSpace.getOwnNamespace();
    const folder = ns.addFolder(addressSpace.rootFolder.objects, { browseName: line, nodeId: "s=" + line });
    const writable = { accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite" };
    const variable = (parent, name, nodeId, dataType, value) =>
        ns.addVariable({
            organizedBy: parent, browseName: name, nodeId: "s=" + nodeId, dataType,
            value: new opcua.Variant({ dataType: opcua.DataType[dataType], value }), ...writable,
        });

    const flagValue = flagType === "Boolean" ? false : 0;
    const dsr = variable(folder, "DSR", line + ".DSR", flagType, flagValue);
    const dtr = variable(folder, "DTR", line + ".DTR", flagType, flagValue);
    const data = [];
    for (let n = 0; n < 32; ++n)
        data.push(variable(folder, "Data[" + n + "]", line + ".Data[" + n + "]", "Int32", 0));

    if (flag("test-items")) {
        const test = ns.addFolder(folder, { browseName: "Test", nodeId: "s=" + line + ".Test" });
        variable(test, "Boolean", line + ".Test.Boolean", "Boolean", false);
        variable(test, "Int32", line + ".Test.Int32", "Int32", 0);
        variable(test, "Double", line + ".Test.Double", "Double", 0);
        variable(test, "String", line + ".Test.String", "String", "");
        variable(test, "Byte", line + ".Test.Byte", "Byte", 0);
        const many = ns.addFolder(test, { browseName: "Many", nodeId: "s=" + line + ".Test.Many" });
        for (let n = 0; n < 150; ++n)
            variable(many, "V" + n, line + ".Test.Many.V" + n, "Int32", n);
    }

    const boxesFile = option("boxes", "");
    if (boxesFile) {
        const boxes = fs.readFileSync(boxesFile, "utf8").split(/\r?\n/).filter((l) => l.length > 0);
        const raised = (v) => { const x = v.readValue().value.value; return x === true || x === 1; };
        const setFlag = (v, on) => v.setValueFromSource(new opcua.Variant({
            dataType: opcua.DataType[flagType], value: flagType === "Boolean" ? on : (on ? 1 : 0) }));
        const pause = parseInt(option("interval", "0"), 10);
        const fillZero = flag("fill-zero");
        let next = 0, waitingForAck = false, notBefore = 0;
        setInterval(() => {
            if (waitingForAck) {
                if (!raised(dtr)) { waitingForAck = false; ++next; notBefore = Date.now() + pause; }
                return;
            }
            if (Date.now() < notBefore) return;
            if (next >= boxes.length) {
                if (!flag("repeat") || boxes.length === 0) return;
                next = 0;
            }
            if (!raised(dsr) || raised(dtr)) return;
            const reading = boxes[next];
            for (let n = 0; n < 32; ++n)
                data[n].setValueFromSource(n < reading.length
                    ? new opcua.Variant({ dataType: opcua.DataType.Int32, value: reading.charCodeAt(n) })
                    : fillZero ? new opcua.Variant({ dataType: opcua.DataType.Int32, value: 0 })
                        : new opcua.Variant({ dataType: opcua.DataType.Null }));
            setFlag(dtr, true);
            waitingForAck = true;
            process.stdout.write("BOX " + (next + 1) + " " + reading + "\n");
        }, 20);
    }

    await server.start();
    process.stdout.write("READY opc.tcp://127.0.0.1:" + port + "\n");

    let stopping = false;
    const stop = async () => {
        if (stopping) return;
        stopping = true;
        try { await server.shutdown(0); } finally { process.exit(0); }
    };
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);
    if (flag("stop-with-parent")) {
        const parent = process.ppid;
        setInterval(() => { if (process.ppid !== parent) stop(); }, 1000);
    }
}

main().catch((err) => {
    process.stderr.write("asuan_plc: " + (err && err.stack ? err.stack : err) + "\n");
    process.exit(1);
});
