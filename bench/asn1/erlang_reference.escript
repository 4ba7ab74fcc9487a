#!/usr/bin/env escript
%% The side-by-side reference: Erlang/OTP's aligned PER codec on the same
%% values as codec_bench.
%% usage: erlang_reference.escript LGCP_SUBSET_ASN PROTOCOL_DIR MESSAGES_DIR
%% MESSAGES_DIR holds the aligned encodings of the carried messages
%% (query-signal, rtpext-signal); they are decoded here to get the values.
-mode(compile).

main([Asn, ProtocolDir, MessagesDir]) ->
    Dir = string:trim(os:cmd("mktemp -d")),
    ok = file:set_cwd(Dir),
    Mod = compile_subset(Asn, Dir),
    Lgcp = compile_protocol(ProtocolDir, Dir),
    Success = {'Message', 5, 3, {response, {success, 'NULL'}}},
    Create = {'Message', 7, 10, {command, {create, {trunk, {'TrunkParams', 0, 5}}}}},
    Entries = [{'Entry', "entry-" ++ integer_to_list(I), 100000 + I * 37, I * 600,
                "label " ++ integer_to_list(I rem 10),
                case I rem 3 of 0 -> "every third one has a note"; _ -> asn1_NOVALUE end}
               || I <- lists:seq(0, 99)],
    lists:foreach(fun({M, Name, Type, Value, N}) -> bench(M, Name, Type, Value, N) end,
                  [{Mod, "success_response", 'Message', Success, 2000000},
                   {Mod, "create_command", 'Message', Create, 1000000},
                   {Mod, "large_list", 'EntryList', Entries, 10000},
                   {Lgcp, "query_signal", 'Message', carried(Lgcp, MessagesDir, "query-signal"), 200000},
                   {Lgcp, "rtpext_signal", 'Message', carried(Lgcp, MessagesDir, "rtpext-signal"), 500000}]),
    os:cmd("rm -rf " ++ Dir).

compile_subset(Asn, Dir) ->
    {ok, Text} = file:read_file(Asn),
    Fixed = binary:replace(Text, <<"trunk_bri">>, <<"trunk-bri">>, [global]),
    ok = file:write_file(filename:join(Dir, "LgcpSubset.asn"), Fixed),
    ok = asn1ct:compile("LgcpSubset.asn", [per, {outdir, Dir}, noobj]),
    load(Dir, "LgcpSubset").

%% The carried modules in import order. The Erlang compiler takes no '_' in
%% names and no enumeration aliases; neither changes a single bit on the wire.
compile_protocol(ProtocolDir, Dir) ->
    lists:foreach(
      fun(M) ->
              Up = string:uppercase(M),
              {ok, Text} = file:read_file(filename:join([ProtocolDir, M, M ++ ".asn"])),
              T1 = binary:replace(Text, <<"_">>, <<"-">>, [global]),
              T2 = re:replace(T1, ", (min|max)\\([0-9]+\\)", "", [global, {return, binary}]),
              ok = file:write_file(Up ++ ".asn", T2),
              ok = asn1ct:compile(Up ++ ".asn", [per, {i, Dir}, {outdir, Dir}, noobj]),
              load(Dir, Up)
      end, ["base", "hsp", "acp", "mon", "orvagw", "term", "lgcp"]),
    'LGCP'.

load(Dir, Name) ->
    {ok, Mod} = compile:file(Name ++ ".erl", [{outdir, Dir}]),
    code:add_patha(Dir),
    {module, Mod} = code:load_file(Mod),
    Mod.

%% Decodes kelvad's encoding and checks that the reference encodes it back
%% to the same octets.
carried(Mod, MessagesDir, File) ->
    {ok, Bin} = file:read_file(filename:join(MessagesDir, File)),
    {ok, Value} = Mod:decode('Message', Bin),
    {ok, Again} = Mod:encode('Message', Value),
    Bin = iolist_to_binary(Again),
    Value.

bench(Mod, Name, Type, Value, N) ->
    {ok, Bin} = Mod:encode(Type, Value),
    {ok, _} = Mod:decode(Type, Bin),
    Enc = time(fun() -> Mod:encode(Type, Value) end, N),
    Dec = time(fun() -> Mod:decode(Type, Bin) end, N),
    Rt = time(fun() -> {ok, B} = Mod:encode(Type, Value), Mod:decode(Type, B) end, N),
    io:format("erlang ~-18s encode ~9.3f M/s  decode ~9.3f M/s  round trip ~9.3f M/s~n",
              [Name, Enc, Dec, Rt]).

time(F, N) ->
    {Us, _} = timer:tc(fun() -> loop(F, N) end),
    N / Us.

loop(_, 0) -> ok;
loop(F, N) -> F(), loop(F, N - 1).
