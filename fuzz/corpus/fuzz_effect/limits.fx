float f = 1e30;
dword d = 4294967295;
vector v = {1, -2, 3.5, 1e-3};
technique T { pass P {
    ZBias = -nan;
    VertexShaderConstant[-nan] = {1, 2, 3, 4};
    MipMapLodBias[0] = -inf;
    TextureFactor = 4294967296;
    VertexShaderConstant4[94] = <v>;
    VertexShader = decl { stream 0; float v0[3]; skip 16; } asm { vs.1.1
        def c1, 0, 1e39, 0, 0
        mov oPos, v0 };
} }
