// Bump-mapped surface with highlights: as bump.fx, plus a specular term from
// the half vector, masked by the colour texture's alpha.

matrix  mTot;    // world x view x projection
matrix  mWld;    // world
vector  vCPS;    // camera position, world space
vector  lhtR;
vector  lCol;
vector  lPos;    // the sky light's point, model space
vector  sDir;    // sky light direction, world space
vector  sCol;    // sky light colour, 0..1
texture tDif;    // colour texture
texture tDf3;    // normal map

technique Dot3Specular
{
    pass P0
    {
        VertexShaderConstant4[0] = <mTot>;
        VertexShaderConstant4[4] = <mWld>;
        VertexShaderConstant1[8] = <sDir>;
        VertexShaderConstant1[9] = {0.9, 1.0, 0.5, 0.0};
        VertexShaderConstant1[10] = <vCPS>;
        PixelShaderConstant1[0] = <sCol>;
        PixelShaderConstant1[1] = {0.3, 0.3, 0.3, 1.0};   // ambient
        Texture[0]   = <tDif>;
        Texture[1]   = <tDf3>;
        AddressU[1]  = Wrap;
        AddressV[1]  = Wrap;
        MinFilter[1] = Linear;
        MagFilter[1] = Linear;
        MipFilter[1] = Linear;
        VertexShader =
        decl
        {
            stream 0;
            float v0[3];    // position
            float v3[3];    // normal
            float v7[2];    // texture coordinates 0
            float v8[2];
            float v9[2];
        }
        asm
        {
            vs.1.1
            m4x4 oPos, v0, c0           // c0-c3: mTot
            m4x4 r4, v0, c4             // world position (c4-c7: mWld)
            m3x3 r5.xyz, v3, c4         // world normal
            dp3 r5.w, r5, r5
            rsq r5.w, r5.w
            mul r5.xyz, r5, r5.w
            mov r0, -c8                 // towards the light (c8: sDir)
            // tangent frame: T = N x a, a = up unless the normal is nearly up
            max r2.x, r5.y, -r5.y
            sge r2.x, r2.x, c9.x
            mov r3, c9.wwww
            mov r3.x, r2.x
            add r3.y, c9.y, -r2.x
            mul r1, r5.zxyw, r3.yzxw
            mad r1, r5.yzxw, r3.zxyw, -r1
            dp3 r1.w, r1, r1
            rsq r1.w, r1.w
            mul r1.xyz, r1, r1.w
            mul r2, r5.zxyw, r1.yzxw    // B = N x T
            mad r2, r5.yzxw, r1.zxyw, -r2
            dp3 r6.x, r0, r1
            dp3 r6.y, r0, r2
            dp3 r6.z, r0, r5
            mad oD0.xyz, r6, c9.z, c9.z // packed into 0..1
            mov oD0.w, c9.y
            add r7, c10, -r4            // towards the camera (c10: vCPS)
            dp3 r7.w, r7, r7
            rsq r7.w, r7.w
            mul r7.xyz, r7, r7.w
            add r7.xyz, r7, r0          // half vector
            dp3 r7.w, r7, r7
            rsq r7.w, r7.w
            mul r7.xyz, r7, r7.w
            dp3 r8.x, r7, r1
            dp3 r8.y, r7, r2
            dp3 r8.z, r7, r5
            mad oD1.xyz, r8, c9.z, c9.z
            mov oD1.w, c9.y
            mov oT0.xy, v7
            mov oT1.xy, v7
        };
        PixelShader =
        asm
        {
            ps.1.1
            tex t0
            tex t1
            dp3_sat r1, t1_bx2, v0_bx2  // diffuse
            dp3_sat r0, t1_bx2, v1_bx2  // specular
            mul r0, r0, r0
            mul r0, r0, r0
            mul r0, r0, r0              // to the 8th power
            mad r1, r1, c0, c1
            mul r1, t0, r1
            mad r0, r0, t0.a, r1        // highlights where the alpha says
        };
    }
}

technique Flat
{
    pass P0
    {
        Texture[0]   = <tDif>;
        ColorOp[0]   = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0]   = SelectArg1;
        AlphaArg1[0] = Texture;
        ColorOp[1]   = Disable;
        AlphaOp[1]   = Disable;
    }
}
