#!/usr/bin/env python3
"""lgcp_ping.py HOST PORT [SECONDS]: connects to a gateway's control port as
its controller, sends one ping {seq 7, command ping} in a TPKT frame and
prints the answer's payload in hex (decode it with kelvad-asn1 LGCP.Message);
the signals the gateway sends of its own accord before it are skipped.
Retries the connection for SECONDS (default 30) while the gateway starts.
Exit status 0 with an answer, 1 without."""
import socket
import sys
import time

# Aligned PER of { seq 7, pdu command : ping }: seq present, slot absent;
# seq as one length octet and one value octet; PDU alternative 0 (command),
# Command's extension bit 0 and alternative 12 (ping), NULL.
PING = bytes([0x80, 0x01, 0x07, 0x18])
# Every message carrying seq 7 starts so; the gateway's signals carry no seq.
SEQ_7 = PING[:3]


def receive_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("connection closed by the gateway")
        data += chunk
    return data


def main():
    host, port = sys.argv[1], int(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 30.0
    deadline = time.monotonic() + seconds
    while True:
        try:
            sock = socket.create_connection((host, port), timeout=5)
            break
        except OSError as error:
            if time.monotonic() > deadline:
                print(f"lgcp_ping: cannot connect to {host}:{port}: {error}", file=sys.stderr)
                return 1
            time.sleep(0.2)
    with sock:
        sock.settimeout(max(5.0, deadline - time.monotonic()))
        try:
            sock.sendall(bytes([3, 0, 0, 4 + len(PING)]) + PING)
            payload = b""
            while not payload.startswith(SEQ_7):
                header = receive_exactly(sock, 4)
                if header[0] != 3 or int.from_bytes(header[2:4], "big") < 4:
                    print(f"lgcp_ping: not a TPKT frame: {header.hex()}", file=sys.stderr)
                    return 1
                payload = receive_exactly(sock, int.from_bytes(header[2:4], "big") - 4)
        except (OSError, ConnectionError) as error:
            print(f"lgcp_ping: no answer from {host}:{port}: {error}", file=sys.stderr)
            return 1
    print(payload.hex(" "))
    return 0


if __name__ == "__main__":
    sys.exit(main())
